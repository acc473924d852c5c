// The exception family every layer of the program reports failures with. Free of Qt so that the
// converter can throw it without depending on the user interface.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace platform {

// A failure with a message for the user. The message is UTF-16 because it carries text the user typed;
// what() gives the same text as UTF-8 for code that only speaks std::exception.
//
// An exception may wrap the one that caused it (its inner exception); GetBaseException() follows that
// chain to its end, which is the error the user is shown first.
class Exception : public std::exception {
  public:
    explicit Exception(std::u16string message, std::shared_ptr<const Exception> inner = nullptr);

    const std::u16string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

    // The exception this one wraps, or null.
    const Exception* InnerException() const noexcept { return inner_.get(); }

    // The innermost exception of the chain; *this when nothing is wrapped.
    const Exception& GetBaseException() const noexcept;

  private:
    std::u16string message_;
    std::string utf8_;
    std::shared_ptr<const Exception> inner_;
};

// A text could not be converted (a reference whose number is no valid integer, for one).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// Ends the handling of an event without telling the user anything.
class EAbort : public Exception {
  public:
    using Exception::Exception;
};

// Memory ran out. The program stays up: what was being done is left undone and the user is told.
class EOutOfMemory : public Exception {
  public:
    EOutOfMemory() : Exception(u"Out of memory") {}
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD so that the result is always valid UTF-8.
std::string ToUtf8(std::u16string_view text);

}  // namespace platform
