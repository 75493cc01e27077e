/*
 * Opens a serial device through the OS layer and hands it out as a Transport whose calls go
 * straight to that layer with the stored handle. Opening by COM number only works out the device
 * path, then takes the same route as opening by path. The outcome is translated into a status
 * code, and the line object is made only when the device really opened.
 */
#include "line/Transport.h"

namespace ks {
namespace {

// A serial port of the OS layer; the handle is closed with the object.
class SerialTransport final : public Transport {
  public:
    // Takes over the handle, which must be open: the destructor closes it without checking.
    explicit SerialTransport(os::PortHandle handle) : handle_(handle) {}
    // A copy would hold the same handle and close it a second time.
    SerialTransport(const SerialTransport&) = delete;
    SerialTransport& operator=(const SerialTransport&) = delete;
    ~SerialTransport() override { os::CloseSerialPort(handle_); }

    long Write(std::span<const std::uint8_t> frame) override {
        return os::WriteSerialPort(handle_, frame.data(), frame.size());
    }
    long Read(std::span<std::uint8_t> into) override {
        return os::ReadSerialPort(handle_, into.data(), into.size());
    }
    os::WaitOutcome WaitReadable(std::chrono::milliseconds timeout,
                                 os::EventHandle abort) override {
        return os::WaitSerialReadable(handle_, timeout, abort);
    }
    os::PortHandle NativeHandle() const override { return handle_; }
    os::InputWatch BeginInputWatch(os::EventHandle abort) override {
        return os::BeginInputWatch(handle_, abort);
    }
    // Replaces the base class's zero-timeout WaitReadable, so that a watch begun by the OS layer
    // is also finished there.
    os::WaitOutcome EndInputWatch(os::EventHandle abort) override {
        return os::EndInputWatch(handle_, abort);
    }

  private:
    os::PortHandle handle_;
};

StatusCode StatusOfOpening(os::PortOpenStatus status) {
    switch (status) {
        case os::PortOpenStatus::Opened:
            return StatusOk;
        case os::PortOpenStatus::CannotOpen:
            return StatusCannotOpenPort;
        case os::PortOpenStatus::SettingsRefused:
            return StatusPortSettingsFailed;
        case os::PortOpenStatus::NotADevice:
            return StatusPortDoesNotExist;
    }
    // Reached only by a value outside the enumerators, which then counts as a failed open.
    return StatusCannotOpenPort;
}

}  // namespace

PortOpening OpenSerialTransport(int comNumber, std::int32_t baud) {
    return OpenSerialDeviceTransport(os::ComPortPath(comNumber), baud);
}

PortOpening OpenSerialDeviceTransport(const std::string& path, std::int32_t baud) {
    const os::PortOpenResult opened = os::OpenSerialDevice(path, baud);
    PortOpening result;
    result.status = StatusOfOpening(opened.status);
    result.systemError = opened.systemError;
    result.path = path;
    // On any other status `port` stays null, and status and systemError tell why.
    if (opened.status == os::PortOpenStatus::Opened)
        result.port = std::make_unique<SerialTransport>(opened.handle);
    return result;
}

}  // namespace ks
