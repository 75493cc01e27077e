/*
 * Prints a link's traffic to a stream as it happens, flushing each line so the trace keeps up with
 * the line. LinkTrace first notes which port, speed and address are in use, then registers its
 * TraceObserver with the link, whose callbacks write from then on.
 */
#include "TraceObserver.h"

#include <ostream>

#include "line/RemoteLineEntry.h"
#include "platform/DeviceNodes.h"
#include "platform/SerialPort.h"
#include "text/FrameLogText.h"

namespace ks::cli {

void TraceObserver::FrameSent(std::span<const std::uint8_t> frame) {
    out_ << FrameLogLine(FrameWay::ToInstrument, frame) << '\n' << std::flush;
}

void TraceObserver::FrameReceived(std::span<const std::uint8_t> frame) {
    out_ << FrameLogLine(FrameWay::FromInstrument, frame) << '\n' << std::flush;
}

void TraceObserver::ReplyMissing(std::span<const std::uint8_t> received,
                                 std::chrono::milliseconds waited) {
    const std::string after = std::to_string(waited.count()) + " ms";
    if (received.empty()) {
        Note("no reply after " + after);
        return;
    }
    // The partial bytes are logged as a frame first, so the note giving their number follows the
    // bytes themselves.
    FrameReceived(received);
    Note("no whole reply after " + after + ": " + std::to_string(received.size()) + " bytes came");
}

void TraceObserver::Note(const std::string& text) {
    out_ << FrameLogStamp() << ' ' << text << '\n' << std::flush;
}

LinkTrace::LinkTrace(Link& link, const LinkOptions& options, std::ostream& err)
    : link_(link), observer_(err), on_(options.trace) {
    if (!on_) return;
    // portIndex counts from zero: index 5 is COM6. An explicit remote address or device path takes
    // precedence over it.
    const int com = options.portIndex + 1;
    std::string where;
    if (options.remote) {
        where = "the line is " + options.remote->Text();
    } else if (options.device) {
        where = "the line is " + *options.device;
    } else if (const std::optional<RemoteAddress> remote = RemoteLineEntry(com)) {
        where = "COM" + std::to_string(com) + " is " + remote->Text();
    } else {
        const std::string path = os::ComPortPath(com);
        const os::DeviceNode node = os::InspectDeviceNode(path);
        where = "COM" + std::to_string(com) + " is " + path;
        if (!node.device.empty() && node.device != path) where += " (" + node.device + ")";
    }
    observer_.Note(where + ", " + std::to_string(options.baud) + " bit/s, 8N2, address " +
                   std::to_string(options.Address()));
    link_.SetObserver(&observer_);
}

LinkTrace::~LinkTrace() {
    // Detaches only its own observer: another one set in the meantime stays, and the link is not
    // left pointing at a destroyed observer_.
    if (on_ && link_.Observer() == &observer_) link_.SetObserver(nullptr);
}

}  // namespace ks::cli
