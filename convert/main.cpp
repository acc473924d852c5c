// orlavane-convert: the converter on files and pipes. The input is read and the output written in
// blocks, so memory stays the same whatever the size of the stream.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/command_line.h"
#include "convert/keep_text_decoder.h"
#include "convert/kernel_choice.h"
#include "convert/stream_converter.h"
#include "convert/text_encoding.h"

namespace {

using convert::StreamError;

const std::string kProgram = "orlavane-convert";
const std::string kStandardInput = "(standard input)";
const std::string kStandardOutput = "(standard output)";

// Encoding reads smaller blocks than decoding: its output is up to eight times its input, and the two
// together stay within the processor's second-level cache.
constexpr std::size_t kEncodeBlock = 128 * 1024;
constexpr std::size_t kDecodeBlock = 256 * 1024;

// These are the statuses HelpText promises: 1 when the input itself cannot be converted, 2 for a
// usage or I/O error.
constexpr int kCannotConvert = 1;
constexpr int kUsageOrIo = 2;

void Say(const std::string& text) {
    // Written whole: a message may hold any byte, and none may cut it short.
    const std::string line = kProgram + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string Reason(int error) {
    return std::strerror(error);
}

// Whether the bytes at `p` begin a character that must not reach a terminal raw: a C0 or C1 control
// character, DEL, or a byte that is no part of valid UTF-8. Sets `length` to the bytes it covers.
bool Unprintable(const unsigned char* p, std::size_t available, std::size_t& length) {
    const convert::detail::Utf8Sequence sequence = convert::detail::ReadUtf8(p, available);
    if (sequence.length <= 0) {
        length = 1;
        return true;
    }
    length = static_cast<std::size_t>(sequence.length);
    const std::uint32_t c = sequence.codePoint;
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// A file name as the shell would read it back, in the form the standard tools use for names that
// hold control characters ('a'$'\n''b'); any other name as it is.
std::string Quote(const std::string& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    bool plain = true;
    for (std::size_t i = 0, length = 0; i < name.size() && plain; i += length)
        plain = !Unprintable(bytes + i, name.size() - i, length);
    if (plain)
        return name;
    std::string quoted = "'";
    bool escaping = false;
    for (std::size_t i = 0, length = 0; i < name.size(); i += length) {
        if (Unprintable(bytes + i, name.size() - i, length)) {
            if (!escaping)
                quoted += "'$'";
            escaping = true;
            for (std::size_t k = 0; k < length; ++k) {
                const unsigned char byte = bytes[i + k];
                static constexpr const char kLetters[] = "abtnvfr";  // \a (7) to \r (13)
                char escape[8];
                if (byte >= 7 && byte <= 13)
                    std::snprintf(escape, sizeof escape, "\\%c", kLetters[byte - 7]);
                else
                    std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
                quoted += escape;
            }
            continue;
        }
        if (escaping)
            quoted += "''";
        escaping = false;
        if (name[i] == '\'')
            quoted += "'\\''";
        else
            quoted.append(name, i, length);
    }
    return quoted + "'";
}

// What a reference's body shows in a message: its characters as they stand, control characters and
// stray bytes in the notation of `cat -v` (^@ for NUL, ^? for DEL, M- before a byte above 7F).
std::string Visible(const std::string& body) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    std::string shown;
    for (std::size_t i = 0, length = 0; i < body.size(); i += length) {
        if (!Unprintable(bytes + i, body.size() - i, length)) {
            shown.append(body, i, length);
            continue;
        }
        for (std::size_t k = 0; k < length; ++k) {
            unsigned char byte = bytes[i + k];
            if (byte >= 0x80) {
                shown += "M-";
                byte = static_cast<unsigned char>(byte - 0x80);
            }
            if (byte < 0x20) {
                shown += '^';
                shown += static_cast<char>(byte + '@');
            } else if (byte == 0x7f) {
                shown += "^?";
            } else {
                shown += static_cast<char>(byte);
            }
        }
    }
    return shown;
}

// A closed standard descriptor would be handed to the next file opened: the temporary output file
// read as the input, say. Each is taken by /dev/null opened the other way round, so that using it
// fails as using the closed descriptor would ("Bad file descriptor").
bool TakeClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int taken = open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (taken != fd) {
            if (taken >= 0)
                close(taken);
            return false;
        }
    }
    return true;
}

// The temporary file an interrupted run must not leave behind. A signal handler may only read it.
char gTemporary[PATH_MAX + 32] = {};

extern "C" void RemoveTemporaryAndDie(int signal) {
    if (gTemporary[0] != '\0')
        unlink(gTemporary);
    ::signal(signal, SIG_DFL);
    raise(signal);  // delivered as the handler returns, with the default action: the program ends
}

// Every signal whose default action ends the program.
sigset_t FatalSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {
             SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
             SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
             SIGSTKFLT,
#endif
#ifdef SIGIO
             SIGIO,
#endif
#ifdef SIGPWR
             SIGPWR,
#endif
         })
        sigaddset(&set, signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
#endif
    return set;
}

// Each fatal signal removes the temporary file first. One that was ignored when the program started
// stays ignored: that is how nohup and a shell's background jobs protect a program.
void RemoveTemporaryOnFatalSignals() {
    const sigset_t fatal = FatalSignals();
    struct sigaction handler {};
    handler.sa_handler = RemoveTemporaryAndDie;
    handler.sa_mask = fatal;  // one removal at a time
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&fatal, signal) != 1)
            continue;
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &handler, nullptr);
    }
}

// The fatal signals held back while the temporary file's name and the file itself disagree.
class FatalSignalsHeld {
  public:
    FatalSignalsHeld() {
        const sigset_t fatal = FatalSignals();
        sigprocmask(SIG_BLOCK, &fatal, &before_);
    }
    ~FatalSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

  private:
    sigset_t before_;
};

// The file `name` means once its symbolic links are followed, to a file that may not exist yet: a
// link is replaced by nothing, its target is written (and made, where the link dangles).
int FollowLinks(const std::string& name, std::string& path) {
    constexpr int kMostLinks = 40;  // as the kernel allows in one path
    path = name;
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode))
            return 0;
        if (hop == kMostLinks)
            return ELOOP;
        std::vector<char> link(PATH_MAX);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) == link.size())
            return ENAMETOOLONG;
        const std::string target(link.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = target.starts_with('/') || slash == std::string::npos ? target
                                                                     : path.substr(0, slash + 1) + target;
    }
}

// ".NAME.XXXXXX" beside the target, NAME cut (at a character's start) where the whole would be longer
// than the folder allows a name to be.
std::string TemporaryName(const std::string& directory, const std::string& base) {
    long most = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    if (most <= 0)
        most = NAME_MAX;
    constexpr std::size_t kAround = std::string_view(".").size() + std::string_view(".XXXXXX").size();
    std::size_t keep = base.size();
    if (keep + kAround > static_cast<std::size_t>(most)) {
        keep = static_cast<std::size_t>(most) > kAround ? static_cast<std::size_t>(most) - kAround : 0;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xc0) == 0x80)
            --keep;
    }
    return directory + "." + base.substr(0, keep) + ".XXXXXX";
}

class Output {
  public:
    ~Output() { Discard(); }

    // Standard output, or a temporary file beside `target` that only Commit puts in its place.
    bool Open(const std::optional<std::string>& target) {
        if (!target) {
            fd_ = STDOUT_FILENO;
            name_ = kStandardOutput;
            return true;
        }
        name_ = *target;
        if (const int error = FollowLinks(*target, target_); error != 0)
            return Fail(error);
        struct stat existing {};
        const bool exists = stat(target_.c_str(), &existing) == 0;
        mode_t mode = 0;
        if (exists) {
            if (S_ISDIR(existing.st_mode))
                return Fail(EISDIR);
            if (!S_ISREG(existing.st_mode)) {
                // A device, a pipe or a socket is written as it is: renaming a file over it would
                // put a plain file in the place of /dev/null.
                target_.clear();
                fd_ = open(name_.c_str(), O_WRONLY | O_CLOEXEC);
                return fd_ >= 0 || Fail(errno);
            }
            // The rename would replace a file the user may not write to; refuse as writing it would.
            if (access(target_.c_str(), W_OK) != 0)
                return Fail(errno);
            mode = existing.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        const std::size_t slash = target_.rfind('/');
        const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        const std::string temporary = TemporaryName(directory, base);
        if (temporary.size() >= sizeof gTemporary)
            return Fail(ENAMETOOLONG);
        RemoveTemporaryOnFatalSignals();
        int error = 0;
        {
            const FatalSignalsHeld held;
            std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
            fd_ = mkostemp(gTemporary, O_CLOEXEC);
            if (fd_ < 0) {
                error = errno;
                gTemporary[0] = '\0';
            }
        }
        if (fd_ < 0) {
            Say(Quote(name_) + ": cannot create a temporary file beside it: " + Reason(error));
            return false;
        }
        if (exists) {
            // The replacement belongs to whom the file belonged, where this process may say so (as
            // root); else at least to its group, where the owner is a member.
            if (fchown(fd_, existing.st_uid, existing.st_gid) != 0 &&
                fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // Kept as this process's own, as any program writing a new file leaves it.
            }
        }
        // After the owner: a change of owner clears the set-user and set-group bits.
        if (fchmod(fd_, mode) != 0)
            return Fail(errno);
        return true;
    }
    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = write(fd_, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return Fail(errno);
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    // The whole conversion succeeded: the file takes the place of the target, its data on disk first
    // so that a crash cannot leave the target empty.
    bool Commit() {
        if (target_.empty())
            return fd_ <= STDERR_FILENO || close(std::exchange(fd_, -1)) == 0 || Fail(errno);
        if (fsync(fd_) != 0 || close(fd_) != 0) {
            fd_ = -1;
            return Fail(errno);
        }
        fd_ = -1;
        const FatalSignalsHeld held;
        if (rename(gTemporary, target_.c_str()) != 0)
            return Fail(errno);
        gTemporary[0] = '\0';
        return true;
    }

    void Discard() {
        if (target_.empty()) {
            if (fd_ > STDERR_FILENO)
                close(fd_);
            fd_ = -1;
            return;
        }
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        if (gTemporary[0] != '\0')
            unlink(gTemporary);
        gTemporary[0] = '\0';
    }

  private:
    bool Fail(int error) {
        Say(Quote(name_) + ": " + Reason(error));
        return false;
    }

    int fd_ = -1;
    std::string name_;
    std::string target_;  // empty where the output is written in place
};

// The inputs are one stream; an offset in it is told as a file and an offset in that file.
class Sources {
  public:
    void Begin(const std::string& name, std::uint64_t start) { sources_.push_back({name, start}); }

    std::string Where(std::uint64_t offset) const {
        auto it =
            std::upper_bound(sources_.begin(), sources_.end(), offset,
                             [](std::uint64_t value, const Source& source) { return value < source.start; });
        if (it != sources_.begin())
            --it;
        return Quote(it->name) + ": byte " + std::to_string(offset - it->start);
    }

  private:
    struct Source {
        std::string name;
        std::uint64_t start;
    };
    std::vector<Source> sources_;
};

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", value);
    return text;
}

std::string Describe(const StreamError& error, const Sources& sources) {
    const std::string where = sources.Where(error.offset) + ": ";
    switch (error.kind) {
        case StreamError::Kind::MalformedText:
            if (error.encoding == convert::TextEncoding::Utf8)
                return where + "not valid UTF-8";
            return where + "not valid " + std::string(EncodingName(error.encoding)) +
                   ": the input ends inside a code unit";
        case StreamError::Kind::LoneSurrogate:
            return where + "the reference gives " + Hex(static_cast<std::uint32_t>(error.value)) +
                   ", half of a surrogate pair without its other half, which UTF-8 cannot hold " +
                   "(--encoding utf-16le or utf-16be keeps it)";
        case StreamError::Kind::CloserFirst:
            return where + "a ';' stands before the next '&#' (" + sources.Where(error.opener) +
                   "): the references are not converted";
        case StreamError::Kind::EmptyReference:
            return where + "an empty reference '&#;': the references are not converted";
        case StreamError::Kind::NotAnInteger: {
            std::string message = where + "''" + Visible(error.body);
            if (error.bodyLength > error.body.size())
                message += "...";
            message += "'' is not a valid integer value.";
            if (error.bodyLength > error.body.size())
                message += " (The number is " + std::to_string(error.bodyLength) + " bytes long; its first " +
                           std::to_string(error.body.size()) + " are shown.)";
            return message;
        }
        case StreamError::Kind::NotACodePoint:
            return where + std::to_string(error.value) + " is not a code point (--code-points reads 0 to " +
                   std::to_string(convert::kLastCodePoint) + ", U+10FFFF)";
    }
    return where + "cannot be converted";
}

template <typename Converter>
int Convert(Converter converter, std::size_t block, const convert::Request& request, Output& output) {
    const auto input = std::make_unique<unsigned char[]>(block);
    const std::size_t capacity = Converter::Capacity(block);
    const auto converted = std::make_unique<char[]>(capacity);
    Sources sources;
    std::uint64_t offset = 0;
    auto failed = [&]() {
        if (!converter.Error())
            return false;
        Say(Describe(*converter.Error(), sources));
        return true;
    };
    for (const std::string& file : request.inputs) {
        const bool standard = file == "-";
        const std::string name = standard ? kStandardInput : file;
        const int fd = standard ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Say(Quote(name) + ": " + Reason(errno));
            return kUsageOrIo;
        }
        sources.Begin(name, offset);
        for (;;) {
            const ssize_t got = read(fd, input.get(), block);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                if (!standard)
                    close(fd);
                Say(Quote(name) + ": " + Reason(error));
                return kUsageOrIo;
            }
            if (got == 0)
                break;
            const auto size = static_cast<std::size_t>(got);
            offset += size;
            char* end = converter.Feed(input.get(), size, converted.get());
            if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get()))) {
                if (!standard)
                    close(fd);
                return kUsageOrIo;
            }
            if (failed()) {
                if (!standard)
                    close(fd);
                return kCannotConvert;
            }
        }
        if (!standard)
            close(fd);
    }
    char* end = converter.Finish(converted.get());
    if (!output.Write(converted.get(), static_cast<std::size_t>(end - converted.get())))
        return kUsageOrIo;
    if (failed())
        return kCannotConvert;
    return output.Commit() ? 0 : kUsageOrIo;
}

// Reading a file that is also the output, regular and with bytes still to come, would read what
// was written there for as long as the disk has room: refused before anything is written, as the
// standard tools refuse it. With -o the output is a new file, and the input may be the target.
bool NoInputIsTheOutput(const convert::Request& request) {
    struct stat out {};
    if (request.output || fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode))
        return true;
    for (const std::string& file : request.inputs) {
        const bool standard = file == "-";
        struct stat in {};
        if ((standard ? fstat(STDIN_FILENO, &in) : stat(file.c_str(), &in)) != 0)
            continue;  // said when it is opened
        if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
            continue;
        const off_t at = standard ? lseek(STDIN_FILENO, 0, SEEK_CUR) : 0;
        if (at >= 0 && at < in.st_size) {
            Say(Quote(standard ? kStandardInput : file) + ": input file is output file");
            return false;
        }
    }
    return true;
}

int Answer(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    Say("write error: " + Reason(errno));
    return kUsageOrIo;
}

}  // namespace

int main(int argc, char** argv) {
    if (!TakeClosedStandardDescriptors())
        return kUsageOrIo;
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const convert::CommandLine command = convert::ReadCommandLine(arguments);
    if (const auto* usage = std::get_if<convert::UsageError>(&command)) {
        Say(Visible(usage->problem) + "\nTry '" + kProgram + " --help' for more information.");
        return kUsageOrIo;
    }
    if (std::holds_alternative<convert::ShowHelp>(command))
        return Answer(convert::HelpText(kProgram));
    if (std::holds_alternative<convert::ShowVersion>(command))
        return Answer(kProgram + " " ORLAVANE_VERSION "\n");
    const auto& request = std::get<convert::Request>(command);
    if (const auto problem = convert::ApplyKernelChoice(std::getenv(convert::kKernelVariable))) {
        Say(*problem);
        return kUsageOrIo;
    }
    if (!NoInputIsTheOutput(request))
        return kUsageOrIo;
    Output output;
    if (!output.Open(request.output))
        return kUsageOrIo;
    const convert::TextEncoding encoding = request.encoding;
    const convert::Numbering numbering = request.numbering;
    if (request.direction == convert::Direction::Encode) {
        return Convert(convert::StreamEncoder(encoding, numbering, request.style), kEncodeBlock, request,
                       output);
    }
    if (request.keepText)
        return Convert(convert::KeepTextDecoder(encoding, numbering), kDecodeBlock, request, output);
    return Convert(convert::StreamDecoder(encoding, numbering), kDecodeBlock, request, output);
}
