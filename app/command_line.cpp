#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <QStringView>

#include <cstdio>

namespace app {

namespace {

constexpr int kUsageError = 2;
constexpr qsizetype kHelpWidth = 79;

// How a Qt option takes its value: Qt reads "-style fusion" and "-style=fusion", but "-platform
// offscreen" only with a space.
enum class Value { None, Next, NextOrAttached };

struct QtOption {
    const char* name;
    Value value;
};

// The options Qt reads itself: those of QGuiApplication and QApplication, then those the X11 platform
// plugin adds. Qt acts on them; the parser only has to know them, so that it neither refuses them
// nor takes their values for arguments of the program.
constexpr QtOption kQtOptions[] = {
    {"platform", Value::Next},
    {"platformpluginpath", Value::Next},
    {"platformtheme", Value::Next},
    {"plugin", Value::Next},
    {"qmljsdebugger", Value::NextOrAttached},
    {"qwindowgeometry", Value::Next},
    {"qwindowicon", Value::Next},
    {"qwindowtitle", Value::Next},
    {"reverse", Value::None},
    {"session", Value::Next},
    {"style", Value::NextOrAttached},
    {"stylesheet", Value::NextOrAttached},
    {"widgetcount", Value::None},
    {"display", Value::Next},
    {"geometry", Value::Next},
    {"icon", Value::Next},
    {"name", Value::Next},
    {"title", Value::Next},
    {"visual", Value::Next},
    {"dograb", Value::None},
    {"nograb", Value::None},
};

const QtOption* FindQtOption(QStringView name) {
    for (const QtOption& option : kQtOptions) {
        if (name == QLatin1StringView(option.name))
            return &option;
    }
    return nullptr;
}

// The parser would take "-platform=offscreen" as well, which Qt then ignores: the window would open
// somewhere other than asked, with no word why.
std::optional<QString> ValueQtWouldMiss(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QStringView argument = arguments[i];
        if (argument == u"--")
            break;
        if (!argument.startsWith(u'-'))
            continue;
        argument = argument.sliced(argument.startsWith(u"--") ? 2 : 1);
        const qsizetype equals = argument.indexOf(u'=');
        const QtOption* option = FindQtOption(equals < 0 ? argument : argument.first(equals));
        if (option == nullptr)
            continue;
        if (equals < 0) {
            if (option->value != Value::None)
                ++i;
        } else if (option->value == Value::Next) {
            return QStringLiteral("Option '-%1' takes its value as the next argument: -%1 %2.")
                .arg(QLatin1StringView(option->name), argument.sliced(equals + 1));
        }
    }
    return std::nullopt;
}

// Breaks `words` into lines of at most `width` characters, each led by `indent`.
QString Wrap(const QStringList& words, qsizetype width, const QString& indent) {
    QString text;
    QString line = indent;
    for (const QString& word : words) {
        if (line.size() > indent.size() && line.size() + 1 + word.size() > width) {
            text += line + u'\n';
            line = indent;
        }
        if (line.size() > indent.size())
            line += u' ';
        line += word;
    }
    return text + line + u'\n';
}

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int Refuse(const QString& program, const QString& problem) {
    Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, problem));
    return kUsageError;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, char** argv, const platform::ProgramIdentity& identity) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty())
        arguments.append(identity.name);
    const QString program = identity.name;

    QCommandLineParser parser;
    // Qt's options are words after a single dash (-platform, -style); the program's own are few
    // enough to need no bundled letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(ORLAVANE_DESCRIPTION "."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    QStringList qtOptionNames;
    for (const QtOption& qt : kQtOptions) {
        const QString name = QString::fromLatin1(qt.name);
        QCommandLineOption option(name, QString(),
                                  qt.value == Value::None ? QString() : QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        qtOptionNames.append(u'-' + name + u',');
    }
    qtOptionNames.last().chop(1);

    if (!parser.parse(arguments))
        return Refuse(program, parser.errorText());
    if (const std::optional<QString> problem = ValueQtWouldMiss(arguments))
        return Refuse(program, *problem);
    if (parser.isSet(help)) {
        // Qt names the program in the usage line only once an application object exists, which
        // --help must not need.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), program);
        text += QStringLiteral("\nQt's standard options work as well (see %1(1)):\n").arg(program);
        text += Wrap(qtOptionNames, kHelpWidth, QStringLiteral("  "));
        Print(stdout, text);
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, QStringLiteral("%1 %2\n").arg(program, identity.version));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return Refuse(program,
                      QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    return std::nullopt;
}

}  // namespace app
