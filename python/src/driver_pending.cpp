// Stand-in for the validation driver until the library provides it: files are read
// for real (with the size limit and the operating system's errors), the input size
// limit is enforced, and every input that passes those steps is refused with a
// parse error. Delete this file once validation/src defines the entry points of
// driver.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "driver.h"

namespace dorv::validation {
namespace {

// With the GNU form of strerror_r, the returned pointer may be a static string instead of
// `buffer`, so `text` is used rather than `buffer`. For example, code 2 gives "No such file or
// directory (os error 2)".
ValidationError os_error(int code) {
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return ValidationError::InputIo{code, std::string(text) + " (os error " +
                                              std::to_string(code) + ")"};
}

// Closes the descriptor on every return path of read_file; a negative descriptor from a failed
// open is never closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

Expected<std::string, ValidationError> read_file(const std::filesystem::path& path,
                                                           const SafetyLimits& limits) {
    const std::string& name = path.native();
    // c_str would end the name at an embedded NUL and open a different path, so such names are
    // refused with code 0 before any system call.
    if (name.find('\0') != std::string::npos) {
        return Unexpected(ValidationError(
            ValidationError::InputIo{0, "file name contained an unexpected NUL byte"}));
    }
    // O_CLOEXEC keeps the descriptor from leaking into child processes started by other threads.
    FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return Unexpected(os_error(errno));
    }
    struct stat status{};
    if (::fstat(file.get(), &status) != 0) {
        return Unexpected(os_error(errno));
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // Rejects early from the size that fstat reports, before any byte is read.
    if (size > limits.max_input_size) {
        return Unexpected(ValidationError(PdfError::InputTooLarge{size, limits.max_input_size}));
    }
    // The read is allowed one byte past the limit so that a file that grew after fstat is caught.
    // For example, with a limit of 100 the cap is 101, and a 101-byte read fails below. At the
    // largest value, adding 1 would wrap to 0, so the cap stays at the limit.
    const uint64_t cap = limits.max_input_size == std::numeric_limits<uint64_t>::max()
                             ? limits.max_input_size
                             : limits.max_input_size + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    // Stops at the cap or at end of file, whichever comes first; each read asks for at most 64
    // KiB.
    while (bytes.size() < cap) {
        const uint64_t want = std::min<uint64_t>(sizeof chunk, cap - bytes.size());
        const ssize_t got = ::read(file.get(), chunk, static_cast<std::size_t>(want));
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) {
                continue;
            }
            return Unexpected(os_error(errno));
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    // Catches files that grew past the limit after fstat; the size is the number of bytes actually
    // read.
    if (bytes.size() > limits.max_input_size) {
        return Unexpected(
            ValidationError(PdfError::InputTooLarge{bytes.size(), limits.max_input_size}));
    }
    return bytes;
}

// The error for bytes that passed the input size limit: nothing validates them yet.
ValidationError refuse(std::string_view bytes, const ValidationOptions& options) {
    // Bytes passed directly have not been through read_file, so the limit is enforced here; input
    // that came from a file always passes this check.
    if (bytes.size() > options.limits.max_input_size) {
        return PdfError(PdfError::InputTooLarge{bytes.size(), options.limits.max_input_size});
    }
    // Every input within the limit ends in this parse error, so neither entry point ever returns a
    // report or true.
    return PdfError(PdfError::Parse{ParseFailure{"validation driver not built"}});
}

}  // namespace

Expected<ValidationReport, ValidationError> validate_pdf(const std::filesystem::path& path,
                                                         const ValidationOptions& options) {
    // I/O errors and the size limit are reported before any validation step is reached.
    auto bytes = read_file(path, options.limits);
    if (!bytes) {
        return Unexpected(std::move(bytes).error());
    }
    return validate_pdf_bytes(*bytes, options);
}

Expected<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                               const ValidationOptions& options) {
    return Unexpected(refuse(bytes, options));
}

Expected<bool, ValidationError> is_pdf_compliant(const std::filesystem::path& path,
                                                 const ValidationOptions& options) {
    auto bytes = read_file(path, options.limits);
    if (!bytes) {
        return Unexpected(std::move(bytes).error());
    }
    return is_pdf_compliant_bytes(*bytes, options);
}

Expected<bool, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                       const ValidationOptions& options) {
    return Unexpected(refuse(bytes, options));
}

}  // namespace dorv::validation
