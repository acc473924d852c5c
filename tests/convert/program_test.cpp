// orlavane-convert as a user runs it: arguments, standard input, files, and what comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/convert/run_program.h"

namespace {

using orlavane_test::Finished;
using orlavane_test::RunProgram;

const std::string kProgram = ORLAVANE_CONVERT_PROGRAM;
const std::string kStdin = "orlavane-convert: (standard input): ";

Finished Convert(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), kProgram);
    return RunProgram(arguments, input);
}

struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int exitCode;
    std::string out;
    std::string err;  // the whole of standard error
};

void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& argument : c.arguments)
            command += argument + " ";
        SCOPED_TRACE(command + "with input '" + c.input + "'");
        const Finished finished = Convert(c.arguments, c.input);
        EXPECT_EQ(finished.exitCode, c.exitCode);
        EXPECT_EQ(finished.out, c.out);
        EXPECT_EQ(finished.err, c.err);
    }
}

const std::string kAbandonedEmpty = "an empty reference '&#;': the references are not converted\n";

// The converter's documented cases, through the program.
TEST(ConvertProgram, DecodesTheConvertersCases) {
    using namespace std::string_literals;
    CheckCases({
        {{"-d"}, "", 0, "", ""},
        {{"-d"}, "&#72;&#105;", 0, "Hi", ""},
        {{"--decode"}, "&#x48;&#$69;", 0, "Hi", ""},
        {{"-d"}, "x&#65;y&#66;z", 0, "AB", ""},
        {{"-d"}, "abc", 0, "", ""},
        {{"-d"}, "abc;", 0, "", ""},
        {{"-d"}, "&#65", 0, "", ""},
        {{"-d"}, "&#65;&#66", 0, "A", ""},
        {{"-d"}, "&#65;x", 0, "A", ""},
        {{"-d"}, "&# 65;", 0, "A", ""},
        {{"-d"}, "&#65601;", 0, "A", ""},
        {{"-d"}, "&#-1;", 0, "\xef\xbf\xbf", ""},
        {{"-d"}, "&#0;", 0, "\0"s, ""},
        {{"-d"}, "&#65;&#0;&#66;", 0, "A\0B"s, ""},
        {{"-d"}, "&#-2147483648;", 0, "\0"s, ""},
        {{"-d"}, "&#55357;&#56832;", 0, "\xf0\x9f\x98\x80", ""},
        {{"-d"}, "&#128512;", 0, "\xef\x98\x80", ""},
        {{"-d"}, "&#13;&#10;&#10;", 0, "\r\n\n", ""},
        {{"-d"}, "&#;", 1, "", kStdin + "byte 0: " + kAbandonedEmpty},
        {{"-d"}, "&#65;&#;", 1, "A", kStdin + "byte 5: " + kAbandonedEmpty},
        {{"-d"},
         "a;b&#65;",
         1,
         "",
         kStdin + "byte 1: a ';' stands before the next '&#' ((standard input): byte 3): the references are "
                  "not converted\n"},
        {{"-d"},
         "&#65;;&#66;",
         1,
         "A",
         kStdin + "byte 5: a ';' stands before the next '&#' ((standard input): byte 6): the references are "
                  "not converted\n"},
        {{"-d"}, "&#6x;", 1, "", kStdin + "byte 0: ''6x'' is not a valid integer value.\n"},
        {{"-d"}, "&#65;&#&#65;", 1, "A", kStdin + "byte 5: ''&#65'' is not a valid integer value.\n"},
        {{"-d"}, "&#65 ;", 1, "", kStdin + "byte 0: ''65 '' is not a valid integer value.\n"},
        {{"-d"}, "&#2147483648;", 1, "", kStdin + "byte 0: ''2147483648'' is not a valid integer value.\n"},
        {{"-d"}, "&#$123456789;", 1, "", kStdin + "byte 0: ''$123456789'' is not a valid integer value.\n"},
        // Text outside references may be anything valid; in a body it is shown as it stands.
        {{"-d"},
         "\xc3\xa9&#65;&#\xe2\x82\xac;",
         1,
         "A",
         kStdin + "byte 7: ''\xe2\x82\xac'' is not a valid integer value.\n"},
    });
}

TEST(ConvertProgram, EncodesTheConvertersCases) {
    CheckCases({
        {{"-e"}, "", 0, "", ""},
        {{"-e"}, "Hi", 0, "&#72;&#105;", ""},
        {{"--encode"}, "A B", 0, "&#65;&#32;&#66;", ""},
        {{"-e"}, "\xc3\xa9\xe2\x82\xac", 0, "&#233;&#8364;", ""},
        {{"-e"}, "a\nb\r\n", 0, "&#97;&#10;&#98;&#13;&#10;", ""},
        {{"-e"}, "\xf0\x9f\x98\x80", 0, "&#55357;&#56832;", ""},
        {{"-e"}, std::string("\0\x7f", 2), 0, "&#0;&#127;", ""},
    });
}

// Input that is not what its encoding allows is refused where it stands, never replaced.
TEST(ConvertProgram, MalformedTextIsAnErrorAtItsByte) {
    const std::string notUtf8 = "not valid UTF-8\n";
    CheckCases({
        {{"-e"}, "ab\xff", 1, "&#97;&#98;", kStdin + "byte 2: " + notUtf8},
        {{"-e"}, "a\xc0\x80", 1, "&#97;", kStdin + "byte 1: " + notUtf8},    // overlong
        {{"-e"}, "\xed\xa0\x80", 1, "", kStdin + "byte 0: " + notUtf8},      // a surrogate
        {{"-e"}, "\xf4\x90\x80\x80", 1, "", kStdin + "byte 0: " + notUtf8},  // beyond U+10FFFF
        {{"-e"}, "\xe2\x82z", 1, "", kStdin + "byte 0: " + notUtf8},         // cut by a letter
        {{"-e"}, "z\xe2\x82", 1, "&#122;", kStdin + "byte 1: " + notUtf8},   // cut by the end
        {{"-d"}, "&#65;\x80&#66;", 1, "A", kStdin + "byte 5: " + notUtf8},
        {{"-e", "--encoding", "utf-16le"},
         "A",
         1,
         "",
         kStdin + "byte 0: not valid UTF-16LE: the input ends inside a code unit\n"},
    });
}

TEST(ConvertProgram, TheTextSideTakesUtf16EitherWay) {
    using namespace std::string_literals;
    const std::string lone =
        "half of a surrogate pair without its other half, which UTF-8 cannot hold "
        "(--encoding utf-16le or utf-16be keeps it)\n";
    CheckCases({
        {{"-e", "--encoding", "utf-16le"}, "A\0\x3d\xd8"s, 0, "&#65;&#55357;", ""},
        {{"-e", "--encoding=UTF-16BE"}, "\0A\xd8\x3d\xde\x00"s, 0, "&#65;&#55357;&#56832;", ""},
        {{"-d", "--encoding", "utf-16be"}, "&#65;&#55357;", 0, "\0A\xd8\x3d"s, ""},
        {{"-d", "--encoding", "utf-16le"}, "&#65;&#56832;", 0, "A\0\x00\xde"s, ""},
        // UTF-8 cannot hold half a pair: said where its reference is.
        {{"-d"}, "&#65;&#55357;", 1, "A", kStdin + "byte 5: the reference gives U+D83D, " + lone},
        {{"-d"}, "&#55357;&#65;", 1, "", kStdin + "byte 0: the reference gives U+D83D, " + lone},
        {{"-d"},
         "&#65;&#56832;&#55357;&#56832;",
         1,
         "A",
         kStdin + "byte 5: the reference gives U+DE00, " + lone},
    });
}

TEST(ConvertProgram, CodePointsAreOneReferenceEach) {
    const std::string notACodePoint = " is not a code point (--code-points reads 0 to 1114111, U+10FFFF)\n";
    CheckCases({
        {{"-e", "--code-points"}, "A\xf0\x9f\x98\x80", 0, "&#65;&#128512;", ""},
        {{"-e", "--code-points", "--encoding", "utf-16le"}, std::string("\x3d\xd8", 2), 0, "&#55357;", ""},
        {{"-d", "--code-points"},
         "&#128512;&#x1F600;&#1114111;",
         0,
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf",
         ""},
        // A pair of references still joins.
        {{"-d", "--code-points"}, "&#55357;&#56832;", 0, "\xf0\x9f\x98\x80", ""},
        {{"-d", "--code-points"}, "&#65;&#1114112;", 1, "A", kStdin + "byte 5: 1114112" + notACodePoint},
        {{"-d", "--code-points"}, "&#-1;", 1, "", kStdin + "byte 0: -1" + notACodePoint},
        {{"-d", "--code-points"}, "&#6x;", 1, "", kStdin + "byte 0: ''6x'' is not a valid integer value.\n"},
    });
}

TEST(ConvertProgram, AnswersHelpVersionAndMistakes) {
    const std::string tryHelp = "Try 'orlavane-convert --help' for more information.\n";
    CheckCases({
        {{"--version"}, "", 0, "orlavane-convert " ORLAVANE_VERSION "\n", ""},
        {{"-v"}, "", 0, "orlavane-convert " ORLAVANE_VERSION "\n", ""},
        {{},
         "",
         2,
         "",
         "orlavane-convert: say which way to convert: --encode (-e) or --decode (-d)\n" + tryHelp},
        {{"-e", "-d"},
         "",
         2,
         "",
         "orlavane-convert: --encode (-e) and --decode (-d) exclude each other\n" + tryHelp},
        {{"-e", "--fast"}, "", 2, "", "orlavane-convert: unknown option '--fast'\n" + tryHelp},
        {{"-e", "--encoding", "latin1"},
         "",
         2,
         "",
         "orlavane-convert: option '--encoding': 'latin1' is none of utf-8, utf-16le and utf-16be\n" +
             tryHelp},
        {{"-e", "-o"}, "", 2, "", "orlavane-convert: option '-o' needs a FILE\n" + tryHelp},
        {{"-e", "/nonexistent/input"},
         "",
         2,
         "",
         "orlavane-convert: /nonexistent/input: No such file or directory\n"},
        {{"-d", "/"}, "", 2, "", "orlavane-convert: /: Is a directory\n"},
    });
    const Finished help = Convert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: orlavane-convert --encode|-e [OPTION]... [FILE]...\n", 0), 0u)
        << help.out;
    for (const char* option : {"--encode", "--decode", "--output=FILE", "--encoding=", "--code-points",
                               "--help", "--version", "Exit status"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// ORLAVANE_KERNEL holds the program to a kernel: every name gives the same bytes both ways (long
// enough for every kernel's blocks, with pairs across their edges), and any other value is refused
// before anything is read.
TEST(ConvertProgram, OrlavaneKernelChoosesAPathAndRefusesOtherNames) {
    auto withKernel = [](const std::string& value, std::vector<std::string> arguments,
                         const std::string& input) {
        arguments.insert(arguments.begin(), {"/usr/bin/env", "ORLAVANE_KERNEL=" + value, kProgram});
        return RunProgram(arguments, input);
    };
    std::string text;
    std::string references;
    for (int i = 0; i < 30; ++i) {
        text += "\xc3\xa9\xf0\x9f\x98\x80 ";
        references += "&#233;&#55357;&#56832;&#32;";
    }
    // Words whose kind of character changes word by word, in runs of every length.
    const std::vector<std::string> words = {"word ", "\xc3\xa9t\xc3\xa9 ", "\xe4\xb8\xad\xe6\x96\x87 ",
                                            "\xf0\x9f\x98\x80\xf0\x9f\x8e\x89", "\n"};
    std::string mixed;
    for (std::size_t i = 0; i < 2000; ++i)
        mixed += words[(i * i + i / 7) % words.size()];
    mixed += "end";
    const Finished mixedReferences = Convert({"-e"}, mixed);
    ASSERT_EQ(mixedReferences.exitCode, 0);
    for (const std::string name : {"", "scalar", "sse2", "avx2", "avx512", "neon"}) {
        SCOPED_TRACE("ORLAVANE_KERNEL=" + name);
        const Finished encoded = withKernel(name, {"-e"}, text);
        EXPECT_EQ(encoded.exitCode, 0);
        EXPECT_EQ(encoded.out, references);
        EXPECT_EQ(encoded.err, "");
        EXPECT_EQ(withKernel(name, {"-d"}, references).out, text);
        EXPECT_EQ(withKernel(name, {"-e"}, mixed).out, mixedReferences.out);
        EXPECT_EQ(withKernel(name, {"-d"}, mixedReferences.out).out, mixed);
        EXPECT_EQ(withKernel(name, {"-d", "--encoding", "utf-16be"}, references).out.size(), 4 * 30 * 2u);
    }
    for (const std::string name : {"x", "AVX2", "avx512 ", "sse", "scalar,avx2"}) {
        const Finished refused = withKernel(name, {"-e"}, "Hi");
        EXPECT_EQ(refused.exitCode, 2) << name;
        EXPECT_EQ(refused.out, "") << name;
        EXPECT_EQ(refused.err, "orlavane-convert: ORLAVANE_KERNEL: unknown kernel '" + name +
                                   "' (scalar, sse2, avx2, avx512, neon)\n");
    }
    // Help and the version answer whatever the environment says.
    EXPECT_EQ(withKernel("x", {"--version"}, "").exitCode, 0);
}

class ConvertFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "orlavane-convert-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return directory_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream stream(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        DIR* dir = opendir(directory_.c_str());
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
        return names;
    }

    std::string directory_;
};

// The files are one text: a reference may run from one into the next, and an error names the file
// it is in and the byte in that file.
TEST_F(ConvertFiles, AreReadInOrderAsOneText) {
    Write("a", "&#7");
    Write("b", "2;&#10");
    Write("c", "5;&#6x;");
    Finished finished = Convert({"-d", Path("a"), Path("b"), Path("c")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.out, "Hi");
    EXPECT_EQ(finished.err,
              "orlavane-convert: " + Path("c") + ": byte 2: ''6x'' is not a valid integer value.\n");

    Write("d", "&#65;;");
    finished = Convert({"-d", Path("d"), "-", Path("a")}, "x&#66;");
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.out, "A");
    EXPECT_EQ(finished.err, "orlavane-convert: " + Path("d") +
                                ": byte 5: a ';' stands before the next '&#' "
                                "((standard input): byte 1): the references are not converted\n");

    // A UTF-8 sequence cut between two files is whole in the text they make.
    Write("e1", "A\xe2\x82");
    Write("e2", "\xac");
    finished = Convert({"-e", Path("e1"), Path("e2")});
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.out, "&#65;&#8364;");
}

TEST_F(ConvertFiles, OutputReplacesTheFileOnlyOnSuccess) {
    Write("in", "Hi");
    Write("bad", "&#65;&#6x;");
    Write("out", "kept");
    ASSERT_EQ(chmod(Path("out").c_str(), 0640), 0);

    // Failure: the file stays as it was and nothing is left beside it.
    Finished finished = Convert({"-d", "-o", Path("out"), Path("bad")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(Read("out"), "kept");
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "out"}));

    // Success: replaced, its mode kept.
    finished = Convert({"-e", "--output", Path("out"), Path("in")});
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(Read("out"), "&#72;&#105;");
    struct stat status {};
    ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "out"}));

    // The output may be one of the inputs: it is read whole before it is replaced, and on failure it
    // is not touched.
    finished = Convert({"-d", "-o", Path("bad"), Path("bad")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(Read("bad"), "&#65;&#6x;");
    finished = Convert({"-e", "-o" + Path("in"), Path("in")});
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(Read("in"), "&#72;&#105;");
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "out"}));

    // "-" is standard output, as it is standard input.
    finished = RunProgram({kProgram, "-e", "-o", "-"}, "A", directory_);
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.out, "&#65;");

    // A new file is made; one in a folder that is not there is an I/O error naming it.
    finished = Convert({"-e", "-o", Path("new")}, "A");
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(Read("new"), "&#65;");
    finished = Convert({"-e", "-o", Path("missing/out")}, "A");
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.err.rfind("orlavane-convert: " + Path("missing/out") + ": ", 0), 0u) << finished.err;
    EXPECT_NE(finished.err.find("No such file or directory"), std::string::npos) << finished.err;
    finished = Convert({"-e", "-o", directory_}, "A");
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.err, "orlavane-convert: " + directory_ + ": Is a directory\n");
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "new", "out"}));

    // What is no file, a named pipe here, is written as it is, never renamed over.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    finished = RunProgram({"/bin/sh", "-c",
                           "timeout 10 cat '" + Path("pipe") + "' > '" + Path("piped") + "' & '" + kProgram +
                               "' -e -o '" + Path("pipe") + "' && wait"},
                          "A");
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(Read("piped"), "&#65;");
    struct stat pipe {};
    ASSERT_EQ(lstat(Path("pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));

    // A write that fails is an I/O error.
    finished = RunProgram({"/bin/sh", "-c", "'" + kProgram + "' -e > /dev/full"}, "A");
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.err, "orlavane-convert: (standard output): No space left on device\n");
}

// Megabytes through a pipe, both ways, in blocks: what comes out is what went in.
TEST_F(ConvertFiles, LargeStreamsRoundTripThroughAPipe) {
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t kSize = 48u << 20;
#else
    constexpr std::size_t kSize = 4u << 20;
#endif
    static constexpr const char* kCharacters[] = {
        "a",     "Z", " ", "\n", "\r\n", "\xc3\xa9", "\xe2\x82\xac", "\xe4\xb8\x80", "\xf0\x9f\x98\x80",
        "&#65;", ";"};
    std::mt19937 engine(18);
    std::string text;
    text.reserve(kSize + 8);
    while (text.size() < kSize)
        text += kCharacters[engine() % std::size(kCharacters)];
    Write("text", text);
    const std::string program = "'" + kProgram + "'";
    const std::string in = " < '" + Path("text") + "'";
    const std::string out = " > '" + Path("back") + "'";
    for (const std::string& pipeline : {
             program + " -e" + in + " | " + program + " -d" + out,
             program + " -e --code-points" + in + " | " + program + " -d --code-points" + out,
             // Out to UTF-16 and back in from it.
             program + " -e" + in + " | " + program + " -d --encoding utf-16be | " + program +
                 " -e --encoding utf-16be | " + program + " -d" + out,
         }) {
        SCOPED_TRACE(pipeline);
        const Finished finished = RunProgram({"/bin/sh", "-c", pipeline});
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        EXPECT_EQ(finished.err, "");
        EXPECT_TRUE(Read("back") == text);
    }
}

}  // namespace
