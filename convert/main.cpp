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
#include <utility>
#include <vector>

#include "convert/command_line.h"
#include "convert/kernel_choice.h"
#include "convert/stream_converter.h"

namespace {

using convert::StreamError;

const std::string kProgram = "orlavane-convert";
const std::string kStandardInput = "(standard input)";
const std::string kStandardOutput = "(standard output)";

// Encoding reads smaller blocks than decoding: its output is up to eight times its input, and the two
// together stay within the processor's second-level cache.
constexpr std::size_t kEncodeBlock = 128 * 1024;
constexpr std::size_t kDecodeBlock = 256 * 1024;

constexpr int kCannotConvert = 1;
constexpr int kUsageOrIo = 2;

void Say(const std::string& text) {
    std::fputs((kProgram + ": " + text + "\n").c_str(), stderr);
}

std::string Reason(int error) {
    return std::strerror(error);
}

// The temporary file an interrupted run must not leave behind. A signal handler may only read it.
char gTemporary[PATH_MAX + 32] = {};

extern "C" void RemoveTemporaryAndDie(int signal) {
    if (gTemporary[0] != '\0')
        unlink(gTemporary);
    ::signal(signal, SIG_DFL);
    raise(signal);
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
        target_ = *target;
        // Replacing a link would cut it; the file it points at is what the user means.
        if (char* resolved = realpath(target->c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
        struct stat existing {};
        mode_t mode = 0;
        if (stat(target_.c_str(), &existing) == 0) {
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
        const std::string temporary = directory + "." + base + ".XXXXXX";
        if (temporary.size() >= sizeof gTemporary)
            return Fail(ENAMETOOLONG);
        std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, RemoveTemporaryAndDie);
        fd_ = mkostemp(gTemporary, O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            gTemporary[0] = '\0';
            Say(name_ + ": cannot create a temporary file beside it: " + Reason(error));
            return false;
        }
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
        Say(name_ + ": " + Reason(error));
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
        return it->name + ": byte " + std::to_string(offset - it->start);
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
            std::string message = where + "''" + error.body;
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
            Say(name + ": " + Reason(errno));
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
                Say(name + ": " + Reason(error));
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const convert::CommandLine command = convert::ReadCommandLine(arguments);
    if (const auto* usage = std::get_if<convert::UsageError>(&command)) {
        Say(usage->problem + "\nTry '" + kProgram + " --help' for more information.");
        return kUsageOrIo;
    }
    if (std::holds_alternative<convert::ShowHelp>(command)) {
        std::fputs(convert::HelpText(kProgram).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kUsageOrIo;
    }
    if (std::holds_alternative<convert::ShowVersion>(command)) {
        std::fputs((kProgram + " " ORLAVANE_VERSION "\n").c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : kUsageOrIo;
    }
    const auto& request = std::get<convert::Request>(command);
    if (const auto problem = convert::ApplyKernelChoice(std::getenv(convert::kKernelVariable))) {
        Say(*problem);
        return kUsageOrIo;
    }
    Output output;
    if (!output.Open(request.output))
        return kUsageOrIo;
    if (request.direction == convert::Direction::Encode)
        return Convert(convert::StreamEncoder(request.encoding, request.numbering), kEncodeBlock, request,
                       output);
    return Convert(convert::StreamDecoder(request.encoding, request.numbering), kDecodeBlock, request,
                   output);
}
