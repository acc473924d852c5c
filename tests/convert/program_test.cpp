// orlavane-convert as a user runs it: arguments, standard input, files, and what comes back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/references.h"
#include "tests/convert/run_program.h"
#include "tests/convert/stream_helpers.h"

namespace {

using orlavane_test::Finished;
using orlavane_test::RunProgram;

// Runs the converter as a separate process and compares its exit code, standard output and
// standard error with what a user should see. Tables of cases pass through CheckCases to Convert,
// which hands them to RunProgram; tests that need redirection or a pipeline start a shell instead.
// Tests on files get a temporary directory of their own, but the steps inside one test build on
// the files left by the steps before. The expected exit codes are 0 for success, 1 for input that
// cannot be converted, and 2 for wrong arguments or a failed read or write.
const std::string kProgram = ORLAVANE_CONVERT_PROGRAM;
// How an error in standard input begins; the cases append the byte, counted from 0, and the
// reason.
const std::string kStdin = "orlavane-convert: (standard input): ";

// Takes the arguments by value because the program's own path has to go in front of them before
// RunProgram gets the list.
Finished Convert(std::vector<std::string> arguments, const std::string& input = {}) {
    arguments.insert(arguments.begin(), kProgram);
    return RunProgram(arguments, input);
}

// On a conversion error, out is what was converted before the flaw, so a case may expect both "A"
// and exit code 1. An empty err demands silence, not merely success.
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
        // Expectations rather than assertions, so that a wrong exit code still shows the message
        // that came with it and the remaining cases run.
        EXPECT_EQ(finished.exitCode, c.exitCode);
        EXPECT_EQ(finished.out, c.out);
        EXPECT_EQ(finished.err, c.err);
    }
}

// Kept without its position, which differs from case to case.
const std::string kAbandonedEmpty = "an empty reference '&#;': the references are not converted\n";

// The converter's documented cases, through the program.
TEST(ConvertProgram, DecodesTheConvertersCases) {
    using namespace std::string_literals;
    // Without --code-points a number keeps only its low 16 bits: 65601 is 65536 + 65 and gives
    // "A", -1 gives U+FFFF, and 128512 (0x1F600) gives U+F600. Positions count bytes of the input,
    // not characters: in the last case the two-byte letter and the five bytes of "&#65;" put the
    // bad reference at byte 7. A ';' is an error only when a '&#' follows it, which is why "abc;"
    // succeeds with nothing to write.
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

// References are made from UTF-16 units, not from bytes or characters: the four bytes of U+1F600
// become its surrogates 0xD83D and 0xDE00, written as 55357 and 56832. The case with a NUL gives
// its length, since a plain literal would end there.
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

// Texts long enough for the bulk encoder's windows, whose units come out in the order they stand on
// every processor (big-endian ones included), each the whole-text encoder's encoding: also in UTF-16
// of either byte order, and back.
TEST(ConvertProgram, LongMixedTextsKeepTheirOrder) {
    using namespace std::literals;
    for (const std::u16string_view piece : {u"\u00e9\U0001F600 "sv, u"\u4e2d\u6587 "sv,
                                            u"\U0001F600\u2028\r\n"sv, u"a\u00e9\u20ac\U0001F600b"sv}) {
        std::u16string text;
        for (int i = 0; i < 30; ++i)
            text += piece;
        const std::u16string encoded = conversion::EncodeReferences(text);
        const std::string references(encoded.begin(), encoded.end());
        const std::string utf8 = orlavane_stream_test::Utf8(text);
        std::string utf16be;
        for (const char16_t unit : text) {
            utf16be += static_cast<char>(unit >> 8);
            utf16be += static_cast<char>(unit & 0xff);
        }
        SCOPED_TRACE(utf8);
        CheckCases({
            {{"-e"}, utf8, 0, references, ""},
            {{"-e", "--encoding", "utf-16be"}, utf16be, 0, references, ""},
            {{"-d"}, references, 0, utf8, ""},
            {{"-d", "--encoding", "utf-16be"}, references, 0, utf16be, ""},
        });
    }
}

// Input that is not what its encoding allows is refused where it stands, never replaced.
TEST(ConvertProgram, MalformedTextIsAnErrorAtItsByte) {
    const std::string notUtf8 = "not valid UTF-8\n";
    // The position is the first byte of the broken sequence, not the byte that breaks it: in
    // "\xe2\x82z" the letter is byte 2, yet byte 0 is reported. Whatever came before is still
    // written. When decoding, text outside the references is dropped but must be valid all the
    // same.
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
    // The s suffix keeps the NUL bytes that are half of many UTF-16 units. A high half is known to
    // be alone only once the next unit is seen, yet the error names its own reference, as in
    // "&#55357;&#65;" at byte 0. In the last case the sound pair at the end does not help the low
    // half standing before it.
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
    // Here a number is checked against the range instead of being cut to 16 bits, so -1, which
    // gives U+FFFF without the option, is refused. Half a pair read from UTF-16 still becomes a
    // reference of its own, 55357.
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

// The modes for documents as a user meets them.
TEST(ConvertProgram, ModesForDocuments) {
    const std::string text = "H\xc3\xa9 & \xf0\x9f\x98\x80\r\n";
    CheckCases({
        {{"-d", "--keep-text"},
         "Hello &#1055;&#1088;&#1080; AT&T &amp; 5;6 &#x41;&#X42;",
         0,
         "Hello \xd0\x9f\xd1\x80\xd0\xb8 AT&T &amp; 5;6 AB",
         ""},
        {{"-d", "--keep-text", "--code-points"},
         "&#128512;&#x1F600;",
         0,
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80",
         ""},
        {{"-d", "--keep-text"}, "&#128512;", 0, "&#128512;", ""},
        {{"-d", "--keep-text", "--encoding=utf-16le"}, "a&#xE9;", 0, std::string("a\0\xe9\0", 4), ""},
        {{"-d", "--keep-text"},
         "x&#55357;y",
         1,
         "x",
         kStdin +
             "byte 1: the reference gives U+D83D, half of a surrogate pair without its other half, which "
             "UTF-8 cannot hold (--encoding utf-16le or utf-16be keeps it)\n"},
        {{"-d", "--keep-text"}, "ok \xff", 1, "ok ", kStdin + "byte 3: not valid UTF-8\n"},
        {{"-e", "--keep-ascii"}, text, 0, "H&#233; &#38; &#55357;&#56832;\r\n", ""},
        {{"-e", "--keep-ascii", "--code-points"}, text, 0, "H&#233; &#38; &#128512;\r\n", ""},
        {{"-e", "--hex"}, "\xc3\xa9\xf0\x9f\x98\x80", 0, "&#xE9;&#xD83D;&#xDE00;", ""},
        {{"-e", "--hex", "--code-points"}, "\xc3\xa9\xf0\x9f\x98\x80", 0, "&#xE9;&#x1F600;", ""},
        {{"-e", "--keep-ascii", "--hex"}, "a\x01\x7f", 0, "a&#x1;&#x7F;", ""},
        {{"-e", "--keep-ascii"}, "a\xc3", 1, "a", kStdin + "byte 1: not valid UTF-8\n"},
    });
}

// Whatever a message quotes reaches the terminal in a visible form, never raw and never cut short.
TEST(ConvertProgram, MessagesShowControlCharactersVisibly) {
    using namespace std::string_literals;
    CheckCases({
        {{"-d"}, "&#6\0x;"s, 1, "", kStdin + "byte 0: ''6^@x'' is not a valid integer value.\n"},
        {{"-d"},
         "&#\t\x1b[2J\x7f\xc2\x85;",
         1,
         "",
         kStdin + "byte 0: ''^I^[[2J^?M-BM-^E'' is not a valid integer value.\n"},
        {{"-e", "in\nput"}, "", 2, "", "orlavane-convert: 'in'$'\\n''put': No such file or directory\n"},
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
        // The long-option reader's conventions: abbreviations, combined short options, "--".
        {{"--deco"}, "&#65;", 0, "A", ""},
        {{"--code", "--encodi=utf-16be", "-e"}, std::string("\xd8\x3d\xde\x00", 4), 0, "&#128512;", ""},
        {{"-eo-"}, "A", 0, "&#65;", ""},
        {{"-eo", "-"}, "A", 0, "&#65;", ""},
        {{"-e", "--", "-d"}, "", 2, "", "orlavane-convert: -d: No such file or directory\n"},
        {{"-de"},
         "",
         2,
         "",
         "orlavane-convert: --encode (-e) and --decode (-d) exclude each other\n" + tryHelp},
        {{"--enc"},
         "",
         2,
         "",
         "orlavane-convert: option '--enc' is ambiguous: it may be --encode, --encoding\n" + tryHelp},
        {{"--encode=x"}, "", 2, "", "orlavane-convert: option '--encode' takes no value\n" + tryHelp},
        {{"-ez"}, "", 2, "", "orlavane-convert: unknown option '-z'\n" + tryHelp},
        {{"-e", "--\x1b[2J"}, "", 2, "", "orlavane-convert: unknown option '--^[[2J'\n" + tryHelp},
        {{"-e", "--output"}, "", 2, "", "orlavane-convert: option '--output' needs a FILE\n" + tryHelp},
        {{"-e", "--encoding"},
         "",
         2,
         "",
         "orlavane-convert: option '--encoding' needs utf-8, utf-16le or utf-16be\n" + tryHelp},
        // The modes go with their own direction.
        {{"-e", "--keep-text"},
         "",
         2,
         "",
         "orlavane-convert: --keep-text goes with --decode (-d)\n" + tryHelp},
        {{"-d", "--keep-ascii"},
         "",
         2,
         "",
         "orlavane-convert: --keep-ascii goes with --encode (-e)\n" + tryHelp},
        {{"--hex", "-d"}, "", 2, "", "orlavane-convert: --hex goes with --encode (-e)\n" + tryHelp},
    });
    const Finished help = Convert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: orlavane-convert --encode|-e [OPTION]... [FILE]...\n", 0), 0u)
        << help.out;
    for (const char* option : {"--encode", "--decode", "--output=FILE", "--encoding=", "--code-points",
                               "--keep-ascii", "--hex", "--keep-text", "--help", "--version", "Exit status"})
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

// Gives each test a fresh directory, so that listing it shows exactly what the test and the
// program have put there.
class ConvertFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "orlavane-convert-XXXXXX";
        // mkdtemp writes the name it chose over the X's in place, which is why the pattern is a
        // modifiable string and is copied to directory_ only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return directory_ + "/" + name; }
    // Replaces what the file held. Binary mode keeps "\r\n" and NUL bytes as given, and the
    // temporary stream closes at the end of the statement, before any program is started on the
    // file.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as empty. The texts expected from it in these tests are
    // not empty, so a missing file still fails the comparison.
    std::string Read(const std::string& name) const {
        std::ifstream stream(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }
    // Used to notice files left behind, such as a half-written output; the set makes the order of
    // the directory's entries irrelevant.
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
    // Joined, the three are "&#72;&#105;&#6x;", with the first two references each split across a
    // border. The bad one follows the two bytes "5;" in the third file, hence byte 2 there.
    Write("a", "&#7");
    Write("b", "2;&#10");
    Write("c", "5;&#6x;");
    Finished finished = Convert({"-d", Path("a"), Path("b"), Path("c")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.out, "Hi");
    EXPECT_EQ(finished.err,
              "orlavane-convert: " + Path("c") + ": byte 2: ''6x'' is not a valid integer value.\n");

    Write("d", "&#65;;");
    // "-" puts standard input between the two files. The ';' ends the first file and the next '&#'
    // is one byte into standard input, so the message has to name two sources.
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
    // The later steps use these files as earlier ones left them: "in" holds "Hi" until the step
    // that writes it over itself.
    Write("in", "Hi");
    Write("bad", "&#65;&#6x;");
    Write("out", "kept");
    // A mode that a newly made file would not usually have, so that the check after the
    // replacement can tell a kept mode from a default one.
    ASSERT_EQ(chmod(Path("out").c_str(), 0640), 0);

    // Failure: the file stays as it was and nothing is left beside it.
    Finished finished = Convert({"-d", "-o", Path("out"), Path("bad")});
    EXPECT_EQ(finished.exitCode, 1);
    // The "A" decoded before the bad reference does not turn up on standard output either.
    EXPECT_EQ(finished.out, "");
    EXPECT_EQ(Read("out"), "kept");
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "out"}));

    // Success: replaced, its mode kept.
    finished = Convert({"-e", "--output", Path("out"), Path("in")});
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(Read("out"), "&#72;&#105;");
    // The keyword is needed because stat is also the name of the function called below.
    struct stat status {};
    ASSERT_EQ(stat(Path("out").c_str(), &status), 0);
    // The mask drops the bits for the file's type and leaves the permissions.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "out"}));

    // The output may be one of the inputs: it is read whole before it is replaced, and on failure it
    // is not touched.
    finished = Convert({"-d", "-o", Path("bad"), Path("bad")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(Read("bad"), "&#65;&#6x;");
    // The file name may also be joined to -o without a space.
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
    // The start and the reason are checked separately, leaving the words between them free.
    EXPECT_EQ(finished.err.rfind("orlavane-convert: " + Path("missing/out") + ": ", 0), 0u) << finished.err;
    EXPECT_NE(finished.err.find("No such file or directory"), std::string::npos) << finished.err;
    finished = Convert({"-e", "-o", directory_}, "A");
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.err, "orlavane-convert: " + directory_ + ": Is a directory\n");
    // Of all the steps since the last listing only "new" was added; the failed ones left nothing,
    // and "-" did not become a file here.
    EXPECT_EQ(Names(), (std::set<std::string>{"bad", "in", "new", "out"}));

    // What is no file, a named pipe here, is written as it is, never renamed over.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so cat is started first in the background.
    // The timeout ends cat if the program never opens the pipe, and wait lets it finish "piped"
    // before that file is read. If the program fails, wait is skipped and the shell returns the
    // program's exit code.
    finished = RunProgram({"/bin/sh", "-c",
                           "timeout 10 cat '" + Path("pipe") + "' > '" + Path("piped") + "' & '" + kProgram +
                               "' -e -o '" + Path("pipe") + "' && wait"},
                          "A");
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(Read("piped"), "&#65;");
    struct stat pipe {};
    // Had the output been renamed over the pipe, a regular file would now stand under this name.
    ASSERT_EQ(lstat(Path("pipe").c_str(), &pipe), 0);
    EXPECT_TRUE(S_ISFIFO(pipe.st_mode));

    // A write that fails is an I/O error.
    finished = RunProgram({"/bin/sh", "-c", "'" + kProgram + "' -e > /dev/full"}, "A");
    // Each write to /dev/full fails for lack of space. The output is only five bytes, so an error
    // that appears as late as a final flush has to be reported too.
    EXPECT_EQ(finished.exitCode, 2);
    EXPECT_EQ(finished.err, "orlavane-convert: (standard output): No space left on device\n");
}

// How the program is started for a case of the -o rules, and what is done to it while it runs.
struct Start {
    bool closeStdin = false;
    std::vector<int> ignored;  // signals ignored when it starts, as nohup and background jobs do
    rlim_t fileLimit = RLIM_INFINITY;
    std::optional<int> signal;  // sent once its temporary file is there, while it waits for input
};

// Runs the program in `directory` with `input` on its standard input; standard error comes back.
Finished RunStarted(const std::vector<std::string>& argv, const std::string& input,
                    const std::string& directory, const Start& start) {
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    // Spawned rather than forked, as RunProgram is, for the i386 build under qemu-user. The child
    // starts with every signal at its default but those a case ignores, which it inherits ignored
    // from this process for the moment of the spawn; the file size limit is lowered for that moment
    // too, its soft part only, so that this process can raise it again.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start.closeStdin)
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    sigset_t defaults;
    sigfillset(&defaults);
    for (const int signal : start.ignored)
        sigdelset(&defaults, signal);
    std::vector<std::pair<int, struct sigaction>> kept;
    for (const int signal : start.ignored) {
        struct sigaction ignore {
        }, before{};
        ignore.sa_handler = SIG_IGN;
        sigaction(signal, &ignore, &before);
        kept.emplace_back(signal, before);
    }
    rlimit fileLimit{};
    getrlimit(RLIMIT_FSIZE, &fileLimit);
    const rlimit lowered{std::min(start.fileLimit, fileLimit.rlim_max), fileLimit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lowered);
    const pid_t child = orlavane_test::Spawn(argv, actions, defaults);
    setrlimit(RLIMIT_FSIZE, &fileLimit);
    for (const auto& [signal, before] : kept)
        sigaction(signal, &before, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    if (child < 0) {
        for (const int fd : {in[0], in[1], err[0], err[1]})
            close(fd);
        return {};
    }
    close(in[0]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    if (start.signal) {
        // Its temporary file appears once the output is open; until input comes it waits.
        bool there = false;
        for (int i = 0; i < 1000 && !there; ++i) {
            DIR* dir = opendir(directory.c_str());
            while (dirent* entry = readdir(dir))
                there = there || std::string_view(entry->d_name).starts_with(".t");
            closedir(dir);
            if (!there)
                usleep(10000);
        }
        EXPECT_TRUE(there) << "no temporary file before the signal";
        kill(child, *start.signal);
        usleep(20000);
    }
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = write(in[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(in[1]);
    Finished finished;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        finished.err.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return finished;
}

// The folder as `ls -l` would tell it: each name with its file's text, or the link's target; a file
// that is not this process's own says whose it is.
std::map<std::string, std::string> Folder(const std::string& directory) {
    std::map<std::string, std::string> entries;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = directory + "/" + name;
        struct stat status {};
        lstat(path.c_str(), &status);
        if (S_ISLNK(status.st_mode)) {
            char target[4096] = {};
            const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
            entries[name] =
                "-> " + std::string(target, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            entries[name] = "(folder)";
            continue;
        }
        std::ifstream stream(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        if (status.st_uid != geteuid() || status.st_gid != getegid())
            text += " (owned by " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + ")";
        entries[name] = text;
    }
    closedir(dir);
    return entries;
}

// The rules of -o, each case checked by what the target and its folder hold afterwards: the target
// is replaced whole on success and untouched otherwise, whatever ends the program, and nothing is
// ever left beside it.
TEST_F(ConvertFiles, OutputIsWholeOrUntouchedAndLeavesNothingBeside) {
    const std::string longName(255, 'n');
    using Entries = std::map<std::string, std::string>;
    struct Row {
        std::string what;
        std::function<void(const std::string&)> before;  // sets up the folder
        std::vector<std::string> arguments;
        std::string input;
        Start start;
        int exitCode;
        Entries after;
        bool asRoot = false;  // only root may give a file away
    };
    auto old = [](const std::string& directory) { std::ofstream(directory + "/t") << "old"; };
    Start closed;
    closed.closeStdin = true;
    Start hangUpIgnored;
    hangUpIgnored.ignored = {SIGHUP, SIGINT, SIGTERM};
    hangUpIgnored.signal = SIGHUP;
    Start limited;
    limited.fileLimit = 4096;
    auto signalled = [](int signal) {
        Start start;
        start.signal = signal;
        return start;
    };
    std::vector<Row> rows = {
        {"standard input closed", old, {"-e", "-o", "t"}, "", closed, 2, {{"t", "old"}}},
        {"standard input closed, named", old, {"-e", "-o", "t", "-"}, "", closed, 2, {{"t", "old"}}},
        {"ignored signals stay ignored", old, {"-e", "-o", "t"}, "A", hangUpIgnored, 0, {{"t", "&#65;"}}},
        {"a file size limit",
         old,
         {"-e", "-o", "t"},
         std::string(1 << 16, 'a'),
         limited,
         128 + SIGXFSZ,
         {{"t", "old"}}},
        {"a name as long as the folder allows",
         nullptr,
         {"-e", "-o", longName},
         "A",
         {},
         0,
         {{longName, "&#65;"}}},
        {"a dangling link: its target is made",
         [](const std::string& directory) { symlink("made", (directory + "/t").c_str()); },
         {"-e", "-o", "t"},
         "A",
         {},
         0,
         {{"t", "-> made"}, {"made", "&#65;"}}},
        {"a link: its target is replaced",
         [](const std::string& directory) {
             mkdir((directory + "/d").c_str(), 0755);
             std::ofstream(directory + "/d/f") << "old";
             symlink("d/f", (directory + "/t").c_str());
         },
         {"-e", "-o", "t"},
         "A",
         {},
         0,
         {{"t", "-> d/f"}, {"d", "(folder)"}, {"d/f", "&#65;"}}},
        {"a hard link is split",
         [](const std::string& directory) {
             std::ofstream(directory + "/t") << "old";
             link((directory + "/t").c_str(), (directory + "/other").c_str());
         },
         {"-e", "-o", "t"},
         "A",
         {},
         0,
         {{"t", "&#65;"}, {"other", "old"}}},
        {"another user's file keeps its owner",
         [](const std::string& directory) {
             std::ofstream(directory + "/t") << "old";
             chown((directory + "/t").c_str(), 65534, 65534);
         },
         {"-e", "-o", "t"},
         "A",
         {},
         0,
         {{"t", "&#65; (owned by 65534:65534)"}},
         true},
    };
    // Every signal whose default ends the program, sent while it waits for input.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX}) {
#if ORLAVANE_CONVERT_EMULATED
        // qemu-user keeps the host's last real-time signals for its own use and does not pass them on.
        if (signal == SIGRTMAX)
            continue;
#endif
        rows.push_back({std::string("signal ") + strsignal(signal),
                        old,
                        {"-e", "-o", "t"},
                        "A",
                        signalled(signal),
                        128 + signal,
                        {{"t", "old"}}});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.asRoot && geteuid() != 0)
            continue;
        std::system(("rm -rf '" + directory_ + "' && mkdir '" + directory_ + "'").c_str());
        if (row.before)
            row.before(directory_);
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
        const Finished finished = RunStarted(argv, row.input, directory_, row.start);
        EXPECT_EQ(finished.exitCode, row.exitCode) << finished.err;
        Entries after = Folder(directory_);
        if (after.count("d") != 0) {
            for (const auto& [name, entry] : Folder(Path("d")))
                after["d/" + name] = entry;
        }
        EXPECT_EQ(after, row.after);
        if (row.start.closeStdin) {
            EXPECT_EQ(finished.err, "orlavane-convert: (standard input): Bad file descriptor\n");
        }
    }
}

// Where the program does what cat does, it does it as cat does: the same refusal, the same words
// after the program's name, the same file left behind; cat's failures exit 1, ours 2 (an I/O error).
TEST_F(ConvertFiles, FailsAsCatFails) {
    // By its name, as a user types it: cat's messages begin with the name it was started by.
    const std::string cat = "cat";
    if (RunProgram({"/bin/sh", "-c", "command -v cat"}).exitCode != 0)
        GTEST_SKIP() << "no cat to compare with";
    struct Row {
        std::string what;
        std::string command;  // PROGRAM stands for cat or for orlavane-convert -e
        std::string file;     // what f holds before
        bool fails;
    };
    const Row rows[] = {
        {"appending to an input", "PROGRAM f >> f", "hi", true},
        {"appending to standard input", "PROGRAM < f >> f", "hi", true},
        {"writing an input emptied by the shell", "PROGRAM f > f", "hi", false},
        {"help to a full disk", "PROGRAM --help > /dev/full", "hi", true},
        {"the version to a full disk", "PROGRAM --version > /dev/full", "hi", true},
        {"help to a closed standard output", "PROGRAM --help >&-", "hi", true},
        {"a closed standard output", "PROGRAM f >&-", "hi", true},
        {"a name with a newline", "PROGRAM 'a\nb'", "", true},
        {"a name with control characters", "PROGRAM \"$(printf 'e\\001f\\033[31m\\177')\"", "", true},
        {"a name with a tab and a stray byte", "PROGRAM \"$(printf 't\\tx\\377')\"", "", true},
        {"a name with a C1 control", "PROGRAM \"$(printf 'q\\302\\205')\"", "", true},
    };
    auto run = [&](const Row& row, const std::string& program) {
        Write("f", row.file);
        std::string command = row.command;
        command.replace(command.find("PROGRAM"), 7, program);
        Finished finished = RunProgram({"/bin/sh", "-c", command}, "", directory_);
        finished.out = Read("f");
        return finished;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Finished theirs = run(row, cat);
        Finished ours = run(row, "'" + kProgram + "' -e");
        EXPECT_EQ(theirs.exitCode, row.fails ? 1 : 0) << theirs.err;
        EXPECT_EQ(ours.exitCode, row.fails ? 2 : 0) << ours.err;
        // cat names the standard streams "-" and "standard output", ours in parentheses (as grep
        // does), and cat says more when it closes them.
        std::string expected = theirs.err;
        for (std::size_t at; (at = expected.find("cat: ")) != std::string::npos;)
            expected.replace(at, 5, "orlavane-convert: ");
        for (std::size_t at; (at = expected.find(": -: ")) != std::string::npos;)
            expected.replace(at, 5, ": (standard input): ");
        for (std::size_t at; (at = expected.find(": standard output: ")) != std::string::npos;)
            expected.replace(at, 19, ": (standard output): ");
        EXPECT_EQ(ours.err, expected);
        EXPECT_EQ(ours.out, theirs.out);
    }
}

// Files beyond what 32 bits count are files like any other, on 32-bit systems too: one of 4 GiB and a
// byte (sparse: only its first byte is written) is read up to its malformed first byte, and replaced
// with its mode kept.
TEST_F(ConvertFiles, FilesBeyondFourGibibytesAreFilesLikeAnyOther) {
    constexpr off_t kSize = (off_t{1} << 32) + 1;
    Write("big", "\xff");
    ASSERT_EQ(truncate(Path("big").c_str(), kSize), 0);
    ASSERT_EQ(chmod(Path("big").c_str(), 0640), 0);
    Finished finished = Convert({"-e", Path("big")});
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_EQ(finished.err, "orlavane-convert: " + Path("big") + ": byte 0: not valid UTF-8\n");
    finished = Convert({"-e", "-o", Path("big")}, "A");
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(Read("big"), "&#65;");
    struct stat status {};
    ASSERT_EQ(stat(Path("big").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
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
             // The modes for documents, each with the decoding that gives it back.
             program + " -e --keep-ascii" + in + " | " + program + " -d --keep-text" + out,
             program + " -e --keep-ascii --hex --code-points" + in + " | " + program +
                 " -d --keep-text --code-points" + out,
             program + " -e --hex" + in + " | " + program + " -d" + out,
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
