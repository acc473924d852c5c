// The program as the desktop sees it: the icon its window offers, and Qt's own texts (the text box's
// context menu, the error box's button) in the user's language, laid out right to left where the
// language is written so. ctest runs the language case once per locale, each with its own
// environment, since the translations are loaded at start-up from the locale the program starts in.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include "app/identity.h"
#include "platform/ui/application.h"
#include "platform/ui/error_box.h"
#include "unit1/Unit1.h"

namespace {

// What a user sees when they open a text box's context menu: its entries, without the separators.
// The menu may run its own event loop until it closes or just pop up; either way it is read and
// closed as soon as it shows.
QStringList ContextMenuEntries(QPlainTextEdit* box) {
    QStringList entries;
    bool read = false;
    const auto readMenu = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || read)
            return;
        read = true;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                entries.append(action->text());
        }
        menu->close();
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, readMenu);
    poll.start(10);
    // Should no menu turn up at all, the test fails on an empty list instead of waiting for ever.
    QTimer::singleShot(5000, &poll, &QTimer::stop);
    const QPoint inside(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, inside, box->viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(box->viewport(), &event);
    readMenu();
    return entries;
}

struct Language {
    const char* code;
    QStringList menuEntries;  // the text box's context menu
    QString ok;               // the error box's button
    Qt::LayoutDirection direction;
};

// Qt's own translations as Debian 12 ships them, shortcuts included.
const Language kLanguages[] = {
    {"de",
     {"&Rückgängig\tStrg+Z", "Wieder&herstellen\tStrg+Y", "&Ausschneiden\tStrg+X", "&Kopieren\tStrg+C",
      "Einf&ügen\tStrg+V", "Löschen", "Alles auswählen\tStrg+A"},
     "OK",
     Qt::LeftToRight},
    {"ar",
     {"&تراجع\tCtrl+Z", "أ&عد\tCtrl+Y", "&قصّ\tCtrl+X", "ا&نسخ\tCtrl+C", "أل&صق\tCtrl+V", "احذف",
      "حدّد الكلّ\tCtrl+A"},
     "حسنًا",
     Qt::RightToLeft},
};

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void windowIconOffersEverySize();
    void qtTextsFollowTheLocale();
};

void DesktopTest::initTestCase() {
    platform::Application->CreateForm(Form1);
}

void DesktopTest::windowIconOffersEverySize() {
    const QList<QSize> installed = {{16, 16}, {22, 22}, {24, 24},   {32, 32},
                                    {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    for (const QIcon& icon : {QGuiApplication::windowIcon(), Form1->windowIcon()}) {
        QList<QSize> offered = icon.availableSizes();
        std::sort(offered.begin(), offered.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(offered, installed);
    }
    // Each size is the picture drawn for it, as installed, not another size scaled.
    for (const QSize size : installed) {
        const QString file = QStringLiteral(ORLAVANE_ICON_ROOT "/%1x%1/apps/orlavane.png").arg(size.width());
        const QImage drawn = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!drawn.isNull(), qPrintable(file));
        const QImage offered = QGuiApplication::windowIcon().pixmap(size).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(
            offered == drawn,
            qPrintable(
                QStringLiteral("%1: offered %2x%3").arg(file).arg(offered.width()).arg(offered.height())));
    }
}

void DesktopTest::qtTextsFollowTheLocale() {
    const QString code = QLocale().uiLanguages().value(0).section(u'-', 0, 0);
    const Language* language = nullptr;
    for (const Language& candidate : kLanguages) {
        if (code == QLatin1StringView(candidate.code))
            language = &candidate;
    }
    if (language == nullptr)
        QSKIP(qPrintable(QStringLiteral("needs LANGUAGE=de or LANGUAGE=ar, not %1").arg(code)));
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                              QStringLiteral("/qtbase_%1.qm").arg(QLatin1StringView(language->code));
    if (!QFile::exists(catalogue))
        QSKIP(qPrintable(catalogue + QStringLiteral(" is missing: Qt's translations (qt6-translations-l10n) "
                                                    "are not installed")));

    QCOMPARE(ContextMenuEntries(Form1->In_Memo), language->menuEntries);

    platform::ErrorBox box(QStringLiteral("Orlavane"), QStringLiteral("message"));
    QCOMPARE(box.button(QMessageBox::Ok)->text(), language->ok);

    QCOMPARE(QGuiApplication::layoutDirection(), language->direction);
    QCOMPARE(Form1->layoutDirection(), language->direction);
}

// The program's start-up up to the window: its identity, then Qt brought up.
int main(int argc, char** argv) {
    platform::TApplication application(argv[0]);
    application.SetIdentity(app::Identity());
    platform::Application->Initialize();
    platform::Application->SetTitle(u"Orlavane");
    DesktopTest tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "desktop_test.moc"
