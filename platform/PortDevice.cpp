// Ports through a port device: one byte at the offset of the port number.
#include "platform/Ports.h"

#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

class PortDevice final : public PortSpace {
public:
    explicit PortDevice(std::string path) : path_(std::move(path)) {}
    ~PortDevice() override {
#if !defined(_WIN32)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    PortDevice(const PortDevice&) = delete;
    PortDevice& operator=(const PortDevice&) = delete;

    std::uint8_t In(std::uint16_t port) override {
#if !defined(_WIN32)
        if (Open()) {
            std::uint8_t b = 0;
            if (::pread(fd_, &b, 1, off_t(port)) == 1) return b;
        }
#else
        (void)port;
#endif
        return kNoPortAccess;
    }

    void Out(std::uint16_t port, std::uint8_t value) override {
#if !defined(_WIN32)
        if (Open() && writable_) {
            const ssize_t written = ::pwrite(fd_, &value, 1, off_t(port));
            (void)written;  // a refused write leaves the port as it was
        }
#else
        (void)port;
        (void)value;
#endif
    }

private:
    // Opens the device once; a device that cannot be opened is not tried again.
    bool Open() {
#if !defined(_WIN32)
        if (!tried_) {
            tried_ = true;
            fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
            writable_ = fd_ >= 0;
            if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        }
        return fd_ >= 0;
#else
        return false;
#endif
    }

    std::string path_;
    bool tried_ = false;
    bool writable_ = false;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<PortSpace> OpenPortDevice(std::string path) { return std::make_unique<PortDevice>(std::move(path)); }

}  // namespace platform
