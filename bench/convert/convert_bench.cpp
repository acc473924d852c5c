// orlavane-convert on files, both ways, beside a Python loop doing the same in the same run.
//
//   convert_bench [--size MB] [--python MB] [--runs N] [--dir DIR] [--program PATH]
//
// PATH is the orlavane-convert to time (default: the one built beside it). Writes its inputs into DIR
// (default: the current folder): texts of --size MB (default 512) of three
// kinds, "ascii" (words of plain letters, as code, logs and English are), "prose" (the same with an
// accented letter now and then) and "mixed" (every word in one of ASCII, accented Latin, CJK or
// emoji, so that the kind of character changes word by word), and --size MB of each one's references.
// Then it prints, each the median of --runs runs (default 3):
//   - the program encoding each text from its file to /dev/null, and decoding each text's references,
//     also with --code-points (the references of the text's code points) and how its speed compares
//     with the default's: MB/s of its input, and the peak resident memory of the process;
//   - the same for the modes for documents: encoding each text with --keep-ascii and with --hex, and
//     decoding with --keep-text what --keep-ascii wrote;
//   - the streaming decoder alone in memory, writing UTF-16LE and UTF-8, and the converter's own
//     whole-text decoding on the same references, so that the cost of the streaming shows, on each
//     kernel the processor has (the widest last), and the program on the mixed text with each;
//   - a Python loop encoding and decoding --python MB (default 32) of the same data, and how many
//     times faster the program is.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/kernel_registry.h"
#include "conversion/references.h"
#include "convert/stream_converter.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

struct Timing {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

Timing RunCommand(const std::vector<std::string>& argv, const std::string& input, const std::string& output) {
    // The child's peak counts what it shares with this process until it starts the program: memory
    // freed here but kept by the allocator would be charged to the program.
    malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss, status};
}

Timing Median(std::vector<Timing> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; });
    Timing median = runs[runs.size() / 2];
    for (const Timing& run : runs)
        median.peakKiB = std::max(median.peakKiB, run.peakKiB);
    return median;
}

Timing Time(int runs, const std::vector<std::string>& argv, const std::string& input,
            const std::string& output = "/dev/null") {
    std::vector<Timing> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(RunCommand(argv, input, output));
        if (all.back().status != 0) {
            std::fprintf(stderr, "convert_bench: %s failed (status %d)\n", argv[0].c_str(),
                         all.back().status);
            std::exit(1);
        }
    }
    return Median(all);
}

// Words of the given kinds with spaces and line breaks between them, deterministic.
enum class Mix { Ascii, Prose, Mixed };

std::string MakeText(std::size_t size, Mix kindOfText, std::uint32_t seed) {
    const bool mixed = kindOfText == Mix::Mixed;
    const bool accents = kindOfText == Mix::Prose;
    std::mt19937 engine(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(engine() % n); };
    static const char* const kLatin[] = {"\xc3\xa9", "\xc3\xa8", "\xc3\xa0", "\xc3\xbc",
                                         "\xc3\xb6", "\xc3\x9f", "\xc3\xa7", "\xc3\xb1"};
    std::string text;
    text.reserve(size + 64);
    auto put = [&](std::uint32_t c) {
        if (c < 0x800) {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (c >> 18));
            text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    };
    while (text.size() < size) {
        const std::size_t kind = mixed ? pick(100) : 0;
        const std::size_t letters = 1 + pick(mixed ? 6 : 9);
        for (std::size_t i = 0; i < letters; ++i) {
            if (kind < 75) {
                if (accents && pick(40) == 0)
                    text += kLatin[pick(8)];
                else
                    text += static_cast<char>('a' + pick(26));
            } else if (kind < 87) {
                text += kLatin[pick(8)];
            } else if (kind < 97) {
                put(static_cast<std::uint32_t>(0x4e00 + pick(0x5200)));
            } else {
                put(static_cast<std::uint32_t>(0x1f600 + pick(0x50)));
            }
        }
        text += pick(12) == 0 ? '\n' : ' ';
    }
    // Cut at a character's start, so the text stays valid.
    std::size_t end = size;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data.data(), 1, data.size(), file) != data.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "convert_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The text up to the start of its last character that `most` bytes may have cut.
std::string WholeCharacters(std::string text) {
    std::size_t end = text.size();
    while (end > 0 && (static_cast<unsigned char>(text[end - 1]) & 0xc0) == 0x80)
        --end;
    if (end > 0 && static_cast<unsigned char>(text[end - 1]) >= 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string ReadFile(const std::string& path, std::size_t most) {
    std::string data(most, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const std::size_t got = file ? std::fread(data.data(), 1, most, file) : 0;
    if (file)
        std::fclose(file);
    data.resize(got);
    return data;
}

double Mbps(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / static_cast<double>(MiB) / seconds;
}

template <typename Work>
double Seconds(int runs, Work work) {
    std::vector<double> all;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        all.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
}

const char* const kPythonEncode =
    "import sys\n"
    "data = sys.stdin.buffer.read().decode('utf-8')\n"
    "units = memoryview(data.encode('utf-16-le')).cast('H')\n"
    "out = []\n"
    "for u in units:\n"
    "    out.append('&#%d;' % u)\n"
    "sys.stdout.write(''.join(out))\n";

const char* const kPythonDecode =
    "import re, sys\n"
    "data = sys.stdin.buffer.read().decode('utf-8')\n"
    "out = []\n"
    "for m in re.finditer(r'&#([^;]*);', data):\n"
    "    out.append(int(m.group(1)) & 0xffff)\n"
    "sys.stdout.buffer.write(bytes(bytearray(b''.join(u.to_bytes(2, 'little') for u in out)))"
    ".decode('utf-16-le', 'surrogatepass').encode('utf-8', 'surrogatepass'))\n";

}  // namespace

int main(int argc, char** argv) {
    std::size_t sizeMiB = 512;
    std::size_t pythonMiB = 32;
    int runs = 3;
    std::string dir = ".";
    std::string program = ORLAVANE_CONVERT_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--size")
            sizeMiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--python")
            pythonMiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--dir")
            dir = argv[i + 1];
        else if (option == "--program")
            program = argv[i + 1];
    }
    const std::size_t size = sizeMiB * MiB;

    std::printf("orlavane-convert, %zu MiB a file, median of %d runs; Python loops on %zu MiB\n\n", sizeMiB,
                runs, pythonMiB);
    std::printf("%-46s %10s %12s\n", "", "MB/s", "peak RSS");
    const struct {
        Mix mix;
        const char* file;
        const char* row;
    } kinds[] = {{Mix::Ascii, "/bench-ascii.txt", "encode ASCII text, file to null"},
                 {Mix::Prose, "/bench-prose.txt", "encode prose, file to null"},
                 {Mix::Mixed, "/bench-mixed.txt", "encode mixed text, file to null"}};
    // References of a text, exactly `size` bytes of them (the last one cut short), one per code unit
    // or, with `codePoints`, one per code point.
    auto makeReferences = [&](const std::string& textPath, const std::string& references,
                              bool codePoints = false) {
        const std::string text = WholeCharacters(ReadFile(textPath, size / 4));
        WriteFile(dir + "/bench-part.txt", text);
        std::vector<std::string> argv = {program, "-e", dir + "/bench-part.txt"};
        if (codePoints)
            argv.insert(argv.begin() + 1, "--code-points");
        Time(1, argv, "/dev/null", references);
        if (truncate(references.c_str(), static_cast<off_t>(size)) != 0) {
            std::fprintf(stderr, "convert_bench: the references came out shorter than %zu MiB\n", sizeMiB);
            std::exit(1);
        }
    };
    std::string mixedPath;
    std::vector<std::string> decodeRows;
    std::vector<std::string> modeRows;
    for (const auto& kind : kinds) {
        const std::string path = dir + kind.file;
        WriteFile(path, MakeText(size, kind.mix, static_cast<std::uint32_t>(kind.mix) + 1));
        const Timing encode = Time(runs, {program, "-e", path}, "/dev/null");
        std::printf("%-46s %10.0f %9ld MB\n", kind.row, Mbps(size, encode.seconds), encode.peakKiB / 1024);
        // The modes for documents on the same text, their rows printed after the default ones: each
        // encoding from the text, --keep-text from what --keep-ascii made of it.
        {
            const std::string name = kind.file + std::string_view("/bench-").size();
            const std::string what = name.substr(0, name.find('.'));
            auto row = [&](const std::string& label, std::size_t bytes, const Timing& timing) {
                char line[160];
                std::snprintf(line, sizeof line, "%-46s %10.0f %9ld MB\n", label.c_str(),
                              Mbps(bytes, timing.seconds), timing.peakKiB / 1024);
                modeRows.push_back(line);
            };
            row("encode " + what + " --keep-ascii", size,
                Time(runs, {program, "-e", "--keep-ascii", path}, "/dev/null"));
            row("encode " + what + " --hex", size, Time(runs, {program, "-e", "--hex", path}, "/dev/null"));
            const std::string kept = dir + "/bench-kept.txt";
            Time(1, {program, "-e", "--keep-ascii", path}, "/dev/null", kept);
            struct stat keptStatus {};
            stat(kept.c_str(), &keptStatus);
            row("decode " + what + " --keep-text", static_cast<std::size_t>(keptStatus.st_size),
                Time(runs, {program, "-d", "--keep-text", kept}, "/dev/null"));
            unlink(kept.c_str());
        }
        if (kind.mix == Mix::Mixed) {
            mixedPath = path;
            continue;
        }
        // The references of the other kinds are decoded here, their rows printed after the mixed one's.
        const std::string references = dir + "/bench-kind-references.txt";
        makeReferences(path, references);
        const Timing decode = Time(runs, {program, "-d", references}, "/dev/null");
        char row[128];
        std::snprintf(row, sizeof row, "%-46s %10.0f %9ld MB\n",
                      kind.mix == Mix::Ascii ? "decode ASCII's references" : "decode prose's references",
                      Mbps(size, decode.seconds), decode.peakKiB / 1024);
        decodeRows.push_back(row);
        // Text without characters beyond U+FFFF has the same references in both numberings.
        const Timing points = Time(runs, {program, "-d", "--code-points", references}, "/dev/null");
        std::snprintf(row, sizeof row, "%-34s %10.0f %9ld MB  (%.2fx the default)\n",
                      "  the same, --code-points", Mbps(size, points.seconds), points.peakKiB / 1024,
                      decode.seconds / points.seconds);
        decodeRows.push_back(row);
        unlink(references.c_str());
        unlink(path.c_str());
    }

    // References of the mixed text.
    const std::string references = dir + "/bench-references.txt";
    makeReferences(mixedPath, references);
    const Timing decode = Time(runs, {program, "-d", references}, "/dev/null");
    for (const std::string& row : decodeRows)
        std::fputs(row.c_str(), stdout);
    std::printf("%-46s %10.0f %9ld MB\n", "decode mixed text's references", Mbps(size, decode.seconds),
                decode.peakKiB / 1024);
    {
        const std::string pointReferences = dir + "/bench-point-references.txt";
        makeReferences(mixedPath, pointReferences, true);
        const Timing points = Time(runs, {program, "-d", "--code-points", pointReferences}, "/dev/null");
        std::printf("%-46s %10.0f %9ld MB  (%.2fx the default)\n", "  its code points, --code-points",
                    Mbps(size, points.seconds), points.peakKiB / 1024, decode.seconds / points.seconds);
        unlink(pointReferences.c_str());
    }
    std::printf("\nmodes for documents, the same texts (decoding: MB/s of what --keep-ascii wrote)\n");
    for (const std::string& row : modeRows)
        std::fputs(row.c_str(), stdout);
    std::printf("\n");

    // In memory, on 64 MiB of the same references: the stream in blocks against the whole text.
    {
        const std::string bytes = ReadFile(references, 64 * MiB);
        const std::u16string units(bytes.begin(), bytes.end());
        constexpr std::size_t kBlock = 256 * 1024;
        std::vector<char> out(convert::StreamDecoder::Capacity(kBlock));
        // Each kernel in turn (CapKernel), the widest last: what the program runs.
        for (const auto kernel : conversion::detail::AvailableKernels()) {
            const conversion::detail::KernelCap cap(kernel);
            const std::string on = std::string(", ") + conversion::detail::KernelName(kernel);
            std::u16string whole;
            std::size_t count = 0;
            const double converter = Seconds(runs, [&] {
                conversion::TryDecodeReferences(units, whole);
                count = whole.size();
            });
            std::printf("%-46s %10.0f %12s  (%.0f M references/s)\n",
                        ("decode, converter, whole text" + on).c_str(), Mbps(bytes.size(), converter), "",
                        static_cast<double>(count) / converter / 1e6);
            double utf16 = 0;
            for (const auto encoding : {convert::TextEncoding::Utf16Le, convert::TextEncoding::Utf8}) {
                std::size_t written = 0;
                const double stream = Seconds(runs, [&] {
                    convert::StreamDecoder decoder(encoding, convert::Numbering::CodeUnits);
                    written = 0;
                    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
                        const std::size_t length = std::min(kBlock, bytes.size() - at);
                        const char* end = decoder.Feed(
                            reinterpret_cast<const unsigned char*>(bytes.data()) + at, length, out.data());
                        written += static_cast<std::size_t>(end - out.data());
                    }
                });
                const std::string name = std::string("decode, stream, 256 KiB, to ") +
                                         std::string(convert::EncodingName(encoding)) + on;
                if (encoding == convert::TextEncoding::Utf16Le) {
                    utf16 = stream;
                    std::printf("%-46s %10.0f %12s  (%.0f M references/s)\n", name.c_str(),
                                Mbps(bytes.size(), stream), "", static_cast<double>(count) / stream / 1e6);
                } else {
                    std::printf("%-46s %10.0f %12s  (%.0f M references/s, %.2fx of UTF-16LE)\n", name.c_str(),
                                Mbps(bytes.size(), stream), "", static_cast<double>(count) / stream / 1e6,
                                utf16 / stream);
                }
            }
        }
    }

    // The program on the mixed text with each kernel (ORLAVANE_KERNEL), both ways.
    for (const auto kernel : conversion::detail::AvailableKernels()) {
        const char* name = conversion::detail::KernelName(kernel);
        setenv("ORLAVANE_KERNEL", name, 1);
        const Timing encode = Time(runs, {program, "-e", mixedPath}, "/dev/null");
        const Timing decode = Time(runs, {program, "-d", references}, "/dev/null");
        const Timing utf16 = Time(runs, {program, "-d", "--encoding", "utf-16le", references}, "/dev/null");
        std::printf("%-46s %10.0f %9ld MB\n", (std::string("encode mixed text, ") + name).c_str(),
                    Mbps(size, encode.seconds), encode.peakKiB / 1024);
        std::printf("%-46s %10.0f %9ld MB\n",
                    (std::string("decode mixed references to UTF-16LE, ") + name).c_str(),
                    Mbps(size, utf16.seconds), utf16.peakKiB / 1024);
        std::printf("%-46s %10.0f %9ld MB  (%.2fx of UTF-16LE)\n",
                    (std::string("decode mixed references to UTF-8, ") + name).c_str(),
                    Mbps(size, decode.seconds), decode.peakKiB / 1024, utf16.seconds / decode.seconds);
    }
    unsetenv("ORLAVANE_KERNEL");

    // The loops anyone would write first, in the same run on the same data.
    {
        const std::string text = WholeCharacters(ReadFile(mixedPath, pythonMiB * MiB));
        const std::size_t end = text.size();
        const std::string part = dir + "/bench-python.txt";
        WriteFile(part, text);
        const std::string encoded = dir + "/bench-python-references.txt";
        WriteFile(encoded, ReadFile(references, pythonMiB * MiB));
        const std::size_t encodedSize = pythonMiB * MiB;
        const Timing pythonEncode = Time(1, {"python3", "-c", kPythonEncode}, part, "/dev/null");
        const Timing pythonDecode = Time(1, {"python3", "-c", kPythonDecode}, encoded, "/dev/null");
        const Timing programEncode = Time(runs, {program, "-e", part}, "/dev/null");
        const Timing programDecode = Time(runs, {program, "-d", encoded}, "/dev/null");
        const double pe = Mbps(end, pythonEncode.seconds);
        const double pd = Mbps(encodedSize, pythonDecode.seconds);
        std::printf("%-46s %10.1f %9ld MB\n", "Python loop, encode mixed text", pe,
                    pythonEncode.peakKiB / 1024);
        std::printf("%-46s %10.1f %9ld MB\n", "Python loop, decode references", pd,
                    pythonDecode.peakKiB / 1024);
        std::printf("%-46s %10.0f %12s  (%.0fx the Python loop)\n", "orlavane-convert, same text",
                    Mbps(end, programEncode.seconds), "", Mbps(end, programEncode.seconds) / pe);
        std::printf("%-46s %10.0f %12s  (%.0fx the Python loop)\n", "orlavane-convert, same references",
                    Mbps(encodedSize, programDecode.seconds), "",
                    Mbps(encodedSize, programDecode.seconds) / pd);
    }
    for (const char* name : {"/bench-mixed.txt", "/bench-references.txt", "/bench-part.txt",
                             "/bench-python.txt", "/bench-python-references.txt"})
        unlink((dir + name).c_str());
    return 0;
}
