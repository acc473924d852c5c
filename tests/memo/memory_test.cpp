// Memory that runs out in the middle of a conversion loses nothing. The window runs in a child
// process of this test (the same program, started with --child) whose address space is limited just
// after Qt has started, with a 10 MB paste waiting on the clipboard; each child reports what the
// boxes hold and what the user was told, and this process judges it. Several limits are tried, from
// one at which even the paste does not fit to one at which the whole conversion does, so that the
// failure comes at a different place each time.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "conversion/references.h"
#include "platform/ui/application.h"
#include "platform/ui/memory_reserve.h"
#include "platform/ui/qtstring.h"
#include "tests/window/test_application.h"
#include "unit1/Unit1.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORLAVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLAVANE_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

constexpr qsizetype kPasteUnits = 10 * 1024 * 1024;
const QString kFirst = QStringLiteral("seed");

// Words of several scripts with line breaks, as a real 10 MB paste might be.
QString BigText() {
    static const char16_t* const words[] = {u"the ",          u"caf\u00e9 ",  u"\u043c\u0438\u0440 ",
                                            u"\u6f22\u5b57 ", u"\U0001F600 ", u"na\u00efve ",
                                            u"&amp; ",        u"line\r\n"};
    QString text;
    text.reserve(kPasteUnits + 16);
    for (std::size_t i = 0; text.size() < kPasteUnits; ++i)
        text += QString::fromUtf16(words[(i * 7 + i / 3) % std::size(words)]);
    text.truncate(kPasteUnits);
    return text;
}

qsizetype VirtualMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            qsizetype kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// Whether `memo` holds exactly `expected`, read a megaunit at a time so that the check itself needs
// little memory.
bool Holds(const platform::TMemo* memo, QStringView expected) {
    if (memo->TextLength() != expected.size())
        return false;
    constexpr qsizetype kChunk = 1024 * 1024;
    for (qsizetype at = 0; at < expected.size(); at += kChunk) {
        const qsizetype n = std::min(kChunk, expected.size() - at);
        if (memo->TextRange(at, at + n) != expected.sliced(at, n))
            return false;
    }
    return true;
}

// Whether `memo` holds the encoding of `input`, compared piece by piece: encoding is a map of units.
bool HoldsEncoded(const platform::TMemo* memo, QStringView input) {
    constexpr qsizetype kChunk = 256 * 1024;
    qsizetype at = 0;
    for (qsizetype i = 0; i < input.size(); i += kChunk) {
        const QStringView part = input.sliced(i, std::min(kChunk, input.size() - i));
        const std::u16string encoded = conversion::EncodeReferences(std::u16string_view(
            reinterpret_cast<const char16_t*>(part.utf16()), static_cast<std::size_t>(part.size())));
        const auto n = static_cast<qsizetype>(encoded.size());
        if (memo->TextRange(at, at + n) != platform::ToQString(encoded))
            return false;
        at += n;
    }
    return at == memo->TextLength();
}

// What both children start from: the program's application object, its error reports recorded, and
// the window open in the encoding direction with the input box focused.
struct EncodingWindow {
    explicit EncodingWindow(const char* program) : application(program) {
        application.Initialize();
        application.SetTitle(u"Orlavane");
        application.SetErrorBoxPresenter([this](const QString&, const QString& text) { messages << text; });
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->show();
        QTest::mouseClick(form->RadioButton1, Qt::LeftButton);
        form->In_Memo->setFocus();
    }
    ~EncodingWindow() {
        form.reset();
        Form1 = nullptr;
    }
    EncodingWindow(const EncodingWindow&) = delete;
    EncodingWindow& operator=(const EncodingWindow&) = delete;

    platform::TApplication application;
    QStringList messages;
    std::unique_ptr<TForm1> form;
};

// The child: the window, a limit on memory, the paste, one more key; then a report, a line each.
int Child(const char* program, qsizetype headroomMb) {
    EncodingWindow window(program);
    QStringList& messages = window.messages;
    platform::TMemo* in = window.form->In_Memo;
    platform::TMemo* out = window.form->Out_Memo;
    QTest::keyClicks(in, kFirst);
    QCoreApplication::processEvents();
    const QString oldOutput = out->QText();
    QString pasted = BigText();
    QGuiApplication::clipboard()->setText(pasted);
    const QString whole = kFirst + pasted;
    QCoreApplication::processEvents();

    // Memory of the test's own, handed back only to read the boxes after each step: the program gets
    // exactly the headroom asked for, and the checks still have room.
    constexpr std::size_t kReserve = 64 * 1024 * 1024;
    auto reserve = std::make_unique<char[]>(kReserve);
    const qsizetype before = VirtualMemoryKb();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(before * 1024 + headroomMb * 1024 * 1024);
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::printf("error=setrlimit failed\n");
        return 2;
    }
    std::printf("address_space_mb=%lld\n", static_cast<long long>(before / 1024 + headroomMb));
    std::fflush(stdout);

    // The input is the old one or the old one with the paste. The output is what it was before this
    // change (the old output, or the whole result of the input before) or the whole result of the
    // input now.
    bool wasFull = false;
    QString inputBefore = kFirst;
    auto report = [&](const char* when, const QString& added) {
        reserve.reset();
        const char* input = "other";
        const char* output = "other";
        try {
            const bool pasted = Holds(in, whole + added);
            input = pasted ? "pasted" : Holds(in, kFirst + added) ? "old" : "other";
            const QString now = (pasted ? whole : kFirst) + added;
            const bool unchanged = wasFull ? HoldsEncoded(out, inputBefore) : Holds(out, oldOutput);
            output = unchanged ? "old" : HoldsEncoded(out, now) ? "full" : "other";
            if (!unchanged) {
                wasFull = true;
                inputBefore = now;
            }
        } catch (const std::bad_alloc&) {
            input = output = "unchecked";
        }
        int empty = 0;
        for (const QString& m : messages)
            empty += m.trimmed().isEmpty() ? 1 : 0;
        std::printf(
            "%s_input=%s\n%s_output=%s\n%s_output_units=%lld\n%s_messages=%lld\n%s_empty_messages=%d\n", when,
            input, when, output, when, static_cast<long long>(out->TextLength()), when,
            static_cast<long long>(messages.size()), when, empty);
        if (!messages.isEmpty())
            std::printf("%s_message=%s\n", when, qPrintable(messages.front().left(200).simplified()));
        std::fflush(stdout);
        reserve.reset(new (std::nothrow) char[kReserve]);
    };

    QTest::keyClick(in, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    report("paste", QString());
    messages.clear();
    QTest::keyClick(in, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(in, Qt::Key_Z);
    QCoreApplication::processEvents();
    report("key", QStringLiteral("z"));
    std::printf("alive=1\n");
    std::fflush(stdout);
    return 0;
}

// Copying with the memory used up. The child pastes the big text with no limit, then limits its
// address space and takes all the memory left but for a little with blocks of its own, and copies and
// cuts the whole input: neither may end the program or change the text, and each is reported. With
// the blocks given back, the copy works.
int CopyChild(const char* program) {
    EncodingWindow window(program);
    QStringList& messages = window.messages;
    platform::TMemo* in = window.form->In_Memo;
    const QString whole = BigText();
    QGuiApplication::clipboard()->setText(whole);
    QTest::keyClick(in, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const QString marker = QStringLiteral("<before the copy>");
    QGuiApplication::clipboard()->setText(marker);

    std::vector<void*> blocks;
    blocks.reserve(1 << 20);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(VirtualMemoryKb() * 1024 + (qsizetype{256} << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::printf("error=setrlimit failed\n");
        return 2;
    }
    // Before every key, so that memory the report of the last one handed back (see memory_reserve) is
    // gone again too: room for the report, not for a copy of 20 MB.
    auto useUp = [&blocks] {
        constexpr std::size_t kBlock = 1024 * 1024;
        while (blocks.size() < blocks.capacity()) {
            void* block = std::malloc(kBlock);
            if (block == nullptr)
                break;
            static_cast<volatile char*>(block)[0] = 1;
            blocks.push_back(block);
        }
        for (int i = 0; i < 4 && !blocks.empty(); ++i) {
            std::free(blocks.back());
            blocks.pop_back();
        }
    };
    useUp();
    QTest::keyClick(in, Qt::Key_A, Qt::ControlModifier);
    useUp();
    QTest::keyClick(in, Qt::Key_C, Qt::ControlModifier);
    useUp();
    QTest::keyClick(in, Qt::Key_X, Qt::ControlModifier);
    for (void* block : blocks)
        std::free(block);
    blocks.clear();

    int empty = 0;
    for (const QString& m : messages)
        empty += m.trimmed().isEmpty() ? 1 : 0;
    std::printf("messages=%lld\nempty_messages=%d\n", static_cast<long long>(messages.size()), empty);
    if (!messages.isEmpty())
        std::printf("message=%s\n", qPrintable(messages.front().left(200).simplified()));
    std::printf("input_kept=%d\n", Holds(in, whole) ? 1 : 0);
    std::printf("clipboard_kept=%d\n", QGuiApplication::clipboard()->text() == marker ? 1 : 0);
    QTest::keyClick(in, Qt::Key_C, Qt::ControlModifier);
    std::printf("copied_later=%d\n", QGuiApplication::clipboard()->text() == whole ? 1 : 0);
    // Another program asking for the copied text while memory is short: Qt serves such a request
    // where no handler runs, so the UTF-8 it needs must fail quietly, not throw; and be served once
    // there is memory again.
    useUp();
    // Qt's X11 clipboard asks the data for "text/plain" and hands on its UTF-8.
    const QString utf8Format = QStringLiteral("text/plain");
    const qsizetype before = messages.size();
    bool refused = QGuiApplication::clipboard()->mimeData()->data(utf8Format).isEmpty();
    // A requester may ask again, under another name of the format.
    refused = QGuiApplication::clipboard()
                  ->mimeData()
                  ->data(QStringLiteral("text/plain;charset=utf-8"))
                  .isEmpty() &&
              refused;
    for (void* block : blocks)
        std::free(block);
    blocks.clear();
    QCoreApplication::processEvents();
    std::printf("request_refused=%d\n", refused ? 1 : 0);
    std::printf("request_messages=%lld\n", static_cast<long long>(messages.size() - before));
    if (messages.size() > before)
        std::printf("request_message=%s\n", qPrintable(messages.back().left(200).simplified()));
    std::printf("request_served_later=%d\n",
                QGuiApplication::clipboard()->mimeData()->data(utf8Format) == whole.toUtf8() ? 1 : 0);
    std::printf("alive=1\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

// ---- The error box when memory has run out --------------------------------------------------------
// Whatever used the memory up, the report of it must still be readable: the box painted with its text,
// and Ctrl+C copying it. The child here takes every byte it can get under a limit, and only then does an
// event handler fail with std::bad_alloc, so the box and whatever is painted while it is up get no memory
// but what the program held back for them. A text box first shown while the box is up is painted too:
// Qt fills large areas with threads that need stacks of their own, and a paint whose threads cannot start
// never ends.

namespace {

// Takes all the address space there is, in ever smaller blocks; `hog` was sized beforehand.
void UseAllMemory(std::vector<void*>& hog) {
    for (const std::size_t size : {std::size_t{16} << 20, std::size_t{1} << 20, std::size_t{64} << 10,
                                   std::size_t{4096}, std::size_t{256}, std::size_t{32}}) {
        while (hog.size() < hog.capacity()) {
            void* p = std::malloc(size);
            if (p == nullptr)
                break;
            hog.push_back(p);
        }
    }
}

// How many pixels of `r` in `image` are darker than mid-grey: text, where the background is light.
int InkIn(const QImage& image, const QRect& r) {
    int ink = 0;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y) {
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
}

// What the window system shows of `widget`: its backing store as last painted, not painted anew.
QImage Shown(QWidget* widget) {
    return widget->screen()->grabWindow(widget->winId()).toImage();
}

class ThrowsOnEvent final : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw std::bad_alloc();
        return QObject::event(e);
    }
};

int BoxChild(const char* program) {
    platform::TApplication application(program);
    application.Initialize();
    application.SetTitle(u"Orlavane");
    application.SetErrorBoxPresenter(nullptr);

    // Tall enough that Qt paints its scroll bar with helper threads, and not shown yet, so that none
    // of them are running.
    platform::TMemo memo;
    std::u16string lines;
    for (int i = 0; i < 500; ++i)
        lines += u"line\r\n";
    memo.SetText(lines);
    memo.resize(400, 2000);

    std::map<std::string, std::string> seen;
    auto say = [&seen](const char* key, const std::string& value) { seen[key] = value; };
    ThrowsOnEvent thrower;
    // While the box is up: show the text box, then look at both every 50 ms until both show their text
    // (a busy machine may take its time), copy, and press OK. Timers started before the memory is
    // gone, so that none needs any to start.
    QTimer look;
    look.setInterval(50);
    int looks = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (looks++ == 0) {
            say("reserve_while_up", std::to_string(platform::ReservedBytes()));
            memo.show();
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            const int labelInk = label != nullptr ? InkIn(Shown(box), label->geometry()) : 0;
            const int memoInk = memo.isVisible() ? InkIn(Shown(&memo), memo.viewport()->geometry()) : 0;
            if ((labelInk <= 20 || memoInk <= 20) && looks < 400)
                return;
            say("box_text", box->text().toStdString());
            say("label_text", label != nullptr ? label->text().toStdString() : "none");
            say("label_ink", std::to_string(labelInk));
            say("memo_ink", std::to_string(memoInk));
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
            say("clipboard", QGuiApplication::clipboard()->text().toStdString());
            look.stop();
            box->done(QMessageBox::Ok);
            return;
        }
    });
    look.start();
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));

    std::vector<void*> hog;
    hog.reserve(std::size_t{1} << 22);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(VirtualMemoryKb()) * 1024 + (rlim_t{64} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::printf("error=setrlimit failed\n");
        return 2;
    }
    UseAllMemory(hog);
    // Nothing but the event goes between the last allocation and the handler that fails.
    QCoreApplication::sendPostedEvents(&thrower, QEvent::User);

    for (void* p : hog)
        std::free(p);
    hog.clear();
    for (const auto& [key, value] : seen)
        std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::printf("alive=1\n");
    std::fflush(stdout);
    return 0;
}

}  // namespace

class MemoryTest : public QObject {
    Q_OBJECT

  private slots:
    void outOfMemoryLosesNothing_data() {
        QTest::addColumn<int>("headroomMb");  // address space allowed beyond what the started window uses
        for (int mb : {40, 100, 180, 260, 340, 420, 800})
            QTest::addRow("%d MB more", mb) << mb;
    }

    void outOfMemoryLosesNothing() {
#ifdef ORLAVANE_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer reserves terabytes of address space: a limit on it means nothing here");
#endif
        QFETCH(int, headroomMb);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), QString::number(headroomMb)});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(240000), "the child did not finish within 4 minutes");
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        qInfo("%s", qPrintable(QString(output).replace(u'\n', QStringLiteral("; "))));
        std::map<QString, QString> r;
        for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(u'=');
            r[line.left(eq)] = line.mid(eq + 1);
        }
        outcomes_ << r["paste_input"] + u'/' + r["paste_output"];
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, "the program crashed");
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(r["alive"], QStringLiteral("1"));
        for (const char* when : {"paste", "key"}) {
            const QString w = QString::fromLatin1(when);
            const QString input = r[w + "_input"], out = r[w + "_output"];
            const int messages = r[w + "_messages"].toInt();
            QVERIFY2(input == "pasted" || input == "old",
                     qPrintable(w + ": the input is neither the old text nor the pasted one"));
            QVERIFY2(out == "full" || out == "old",
                     qPrintable(w + ": the output is neither the old one nor the whole result"));
            QCOMPARE(r[w + "_empty_messages"], QStringLiteral("0"));
            // Whatever did not happen was said.
            if (out == "old" && input == "pasted")
                QVERIFY2(messages > 0, qPrintable(w + ": the conversion failed without a word"));
            if (input == "old" && w == "paste")
                QVERIFY2(messages > 0, qPrintable(w + ": the paste failed without a word"));
        }
    }

    // At least one of the limits above must have made the conversion fail after the paste went in,
    // or the test above proved nothing about the conversion.
    void oneLimitFailedTheConversion() {
#ifdef ORLAVANE_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer reserves terabytes of address space: a limit on it means nothing here");
#endif
        if (outcomes_.isEmpty())
            QSKIP("outOfMemoryLosesNothing did not run");
        QVERIFY2(
            outcomes_.contains(QStringLiteral("pasted/old")),
            qPrintable(QStringLiteral("input/output after the paste, per limit: ") + outcomes_.join(u' ')));
    }

    // ---- The error box when memory has run out (BoxChild) ----
    void errorBoxReadableWhenMemoryIsGone() {
#ifdef ORLAVANE_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer reserves terabytes of address space: a limit on it means nothing here");
#endif
        std::map<QString, QString> r;
        QVERIFY(RunChild(QStringLiteral("--box-child"), 60000,
                         "the child hung: the box, or a paint while it was up, never ended", r));
        const QString expected = QStringLiteral("Out of memory.");
        QVERIFY2(r.count("box_text") == 1, "no error box came up");
        QCOMPARE(r["box_text"], expected);
        QCOMPARE(r["label_text"], expected);
        // The label's pixels as the window system has them: text, not an empty or black box.
        QVERIFY2(r["label_ink"].toInt() > 20, qPrintable("ink in the label: " + r["label_ink"]));
        QCOMPARE(r["clipboard"], expected);
        QVERIFY2(r["memo_ink"].toInt() > 20, qPrintable("ink in the text box: " + r["memo_ink"]));
        QCOMPARE(r["reserve_while_up"], QStringLiteral("0"));
    }

    // ---- Copying and cutting when memory has run out (CopyChild) ----
    void copyWithTheMemoryUsedUp() {
#ifdef ORLAVANE_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer reserves terabytes of address space: a limit on it means nothing here");
#endif
        std::map<QString, QString> r;
        QVERIFY(
            RunChild(QStringLiteral("--copy-child"), 240000, "the child did not finish within 4 minutes", r));
        QCOMPARE(r["input_kept"], QStringLiteral("1"));
        QCOMPARE(r["clipboard_kept"], QStringLiteral("1"));
        QCOMPARE(r["messages"], QStringLiteral("2"));  // the copy and the cut
        QCOMPARE(r["empty_messages"], QStringLiteral("0"));
        QCOMPARE(r["message"], QStringLiteral("Out of memory."));
        QCOMPARE(r["copied_later"], QStringLiteral("1"));
        QCOMPARE(r["request_refused"], QStringLiteral("1"));
        // The user is told, once for the two requests.
        QCOMPARE(r["request_messages"], QStringLiteral("1"));
        QCOMPARE(r["request_message"], QStringLiteral("Out of memory."));
        QCOMPARE(r["request_served_later"], QStringLiteral("1"));
    }

  private:
    // Runs this program again as the child `flag` names and reads the "key=value" lines it prints;
    // false, with the reason given to QTest, when it hangs, crashes or fails.
    static bool RunChild(const QString& flag, int timeoutMs, const char* hung,
                         std::map<QString, QString>& report) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {flag});
        if (!child.waitForStarted()) {
            QTest::qFail("the child did not start", __FILE__, __LINE__);
            return false;
        }
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            child.waitForFinished();
            QTest::qFail(hung, __FILE__, __LINE__);
            return false;
        }
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        qInfo("%s", qPrintable(QString(output).replace(u'\n', QStringLiteral("; "))));
        for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf(u'=');
            report[line.left(eq)] = line.mid(eq + 1);
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || report["alive"] != "1") {
            QTest::qFail("the program crashed or did not stay up", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    QStringList outcomes_;
};

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--box-child")
        return BoxChild(argv[0]);
    if (argc == 2 && std::string(argv[1]) == "--copy-child")
        return CopyChild(argv[0]);
    if (argc == 3 && std::string(argv[1]) == "--child")
        return Child(argv[0], std::stoll(argv[2]));
    return testing_window::RunTests<MemoryTest>(argc, argv);
}

#include "memory_test.moc"
