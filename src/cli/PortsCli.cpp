/*
 * Lists what each COM name opens, or links one COM name to a device or an address. RunPortsCli
 * reads the whole command line into PortsOptions first, so a usage error ends the run before
 * anything is linked or probed. A port to link then selects LinkPort; otherwise one inventory is
 * taken and printed as text or as JSON. Both printers probe the server of each remote entry as
 * they go, so a listing takes as long as those probes do.
 */
#include <algorithm>
#include <ostream>

#include "CliCommands.h"
#include "CliOptions.h"
#include "ErrorJson.h"
#include "JsonText.h"
#include "line/PortInventory.h"
#include "line/PortLinking.h"
#include "line/RemoteTransport.h"
#include "platform/ConfigPaths.h"
#include "platform/DeviceNodes.h"
#include "platform/SerialPort.h"
#include "text/RemoteLineDetail.h"

namespace ks::cli {
namespace {

constexpr const char* PortsHelp =
    "usage: ks7342 ports [--json]\n"
    "       ks7342 ports --link COMn DEVICE|ADDRESS [--force] [--json]\n"
    "\n"
    "Lists COM1..COM32: what each opens (its link in the ports folder, else /dev/ttyS<n-1>),\n"
    "whether that exists and whether this user may open it; then the serial devices present\n"
    "(/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM*) that no COM name reaches.\n"
    "\n"
    "  --link COMn DEVICE  make COMn open DEVICE, best a stable name such as\n"
    "                      /dev/serial/by-id/usb-...; a link to a pseudo-terminal or to\n"
    "                      nothing is replaced, a link to another device only with --force\n"
    "  --link COMn ADDRESS make COMn a line through a serial device server:\n"
    "                      tcp://HOST:PORT (raw) or rfc2217://HOST:PORT (telnet with\n"
    "                      COM Port Control); the list shows whether it answers\n"
    "  --force             with --link: replace a link to another device, or link a device\n"
    "                      that is not plugged in now\n"
    "  --json              one JSON object on standard output\n"
    "\n"
    "Exit status: 0 done, 1 the link was not made (the reason is on standard error), 2 usage\n"
    "error.\n";

// What the command line asked for. Without linkPort the command lists; with it, remote decides
// between an address and a device, and device holds the text as typed in either case.
struct PortsOptions {
    bool json = false;
    bool force = false;
    std::optional<int> linkPort;  // 0..31
    std::string device;
    std::optional<RemoteAddress> remote;  // --link COMn ADDRESS
};

// What a remote entry's server says to a connection now.
std::string RemoteStateText(const RemoteLineFacts& probe) {
    if (probe.failure == RemoteFailure::None) return "answers a connection";
    return "does not answer: " + RemoteFailureText(probe);
}

// Tests the most basic fact first, since each answer only makes sense once the ones before it
// hold: an ordinary file that the user may open is still reported as not a serial device.
std::string StateText(const os::DeviceNode& node) {
    if (!node.exists) return "missing";
    if (!node.isCharacterDevice) return "not a serial device";
    if (node.mayOpen) return "present, this user may open it";
    return "present, this user may not open it (group " + node.group + ")";
}

// Takes the object by value with the caller's members already in it, so that name, stale and
// remote come before path. What a missing node or a plain path cannot tell is null, not left out,
// so a reader finds the same node keys in every entry.
std::string NodeJson(const std::string& path, const os::DeviceNode& node, JsonObject json) {
    json.Text("path", path);
    if (node.isLink) {
        json.Text("link", node.linkTarget);
    } else {
        json.Null("link");
    }
    if (node.exists) {
        json.Text("device", node.device);
    } else {
        json.Null("device");
    }
    json.Boolean("exists", node.exists)
        .Boolean("serial_device", node.isCharacterDevice)
        .Boolean("may_open", node.mayOpen);
    if (node.exists) {
        json.Text("group", node.group);
    } else {
        json.Null("group");
    }
    return json.ToString();
}

// Items must be JSON already. Unlike JsonArray it adds no line breaks, which keeps the whole
// inventory on one line of output.
std::string JsonList(const std::vector<std::string>& items) {
    std::string json = "[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i > 0 ? ", " : "") + items[i];
    return json + "]";
}

// Makes two passes over the ports: the first builds the middle column and finds its width, the
// second pads it and adds the state. Probing is left to the second, so each remote line is asked
// once.
void PrintInventory(const PortInventory& inventory, std::ostream& out) {
    const std::string folder = os::PortsFolder();
    if (folder.empty()) {
        out << "ports folder: none (" << os::NoConfigHomeReason() << ")\n";
    } else {
        out << "ports folder: " << folder << '\n';
    }
    std::vector<std::string> leads;
    std::size_t width = 0;
    for (const ComPortEntry& port : inventory.ports) {
        std::string lead = port.path;
        // The later assignment wins: an address is shown in place of a link, and a link in place
        // of the plain path.
        if (port.linked) lead = "link -> " + port.node.linkTarget;
        if (port.remote) lead = "line " + port.remote->Text();
        width = std::max(width, lead.size());
        leads.push_back(std::move(lead));
    }
    for (std::size_t i = 0; i < inventory.ports.size(); ++i) {
        const ComPortEntry& port = inventory.ports[i];
        std::string name = "COM" + std::to_string(port.comNumber);
        // COM1 and COM32 both fill six columns, so what follows lines up with at least one space
        // between.
        name.resize(6, ' ');
        std::string lead = leads[i];
        lead.resize(width + 2, ' ');
        // The order matters: a remote entry is judged by its server and a stale one by its lost
        // instrument, and only the rest by the state of their node.
        const std::string state =
            port.remote  ? RemoteStateText(ProbeRemoteLine(*port.remote))
            : port.stale ? "stale: its simulated instrument was killed; not opened (start "
                           "ks7342-sim again, or remove the link)"
                         : StateText(port.node);
        out << name << lead << state << '\n';
    }
    if (inventory.unreached.empty()) {
        out << "every serial device present is reached by a COM name\n";
        return;
    }
    out << "serial devices present that no COM name reaches (ks7342 ports --link COMn DEVICE):\n";
    for (const UnreachedDevice& device : inventory.unreached) {
        out << "  " << device.path;
        // A stable name is followed by the device it leads to; a path that is the device itself is
        // not repeated.
        if (device.node.device != device.path) out << " -> " << device.node.device;
        out << "  " << StateText(device.node) << '\n';
    }
}

// Gives the same facts as PrintInventory as a single object. It probes the remote lines itself, so
// the two printers must be kept in step when an entry gains a new state.
void PrintInventoryJson(const PortInventory& inventory, std::ostream& out) {
    std::vector<std::string> ports;
    for (const ComPortEntry& port : inventory.ports) {
        JsonObject json;
        json.Text("name", "COM" + std::to_string(port.comNumber)).Boolean("stale", port.stale);
        if (port.remote) {
            const RemoteLineFacts probe = ProbeRemoteLine(*port.remote);
            // The member answers exists only beside an address; where remote is null it is absent,
            // not false.
            json.Text("remote", port.remote->Text())
                .Boolean("answers", probe.failure == RemoteFailure::None);
        } else {
            json.Null("remote");
        }
        ports.push_back(NodeJson(port.path, port.node, std::move(json)));
    }
    std::vector<std::string> unreached;
    for (const UnreachedDevice& device : inventory.unreached) {
        unreached.push_back(NodeJson(device.path, device.node, {}));
    }
    JsonObject json;
    const std::string folder = os::PortsFolder();
    if (folder.empty()) {
        // The reason is added only when the folder is null, so its presence marks that case.
        json.Null("ports_folder").Text("ports_folder_missing", os::NoConfigHomeReason());
    } else {
        json.Text("ports_folder", folder);
    }
    json.Raw("ports", JsonList(ports)).Raw("unreached", JsonList(unreached));
    out << json.ToString() << '\n';
}

// Needs linkPort to be set, which its caller has checked. Each failing result is turned into a
// sentence, and one shared exit reports it, as text or JSON.
int LinkPort(const PortsOptions& options, std::ostream& out, std::ostream& err) {
    // linkPort counts from 0 and COM names from 1, so 2 stands for COM3, here and in the calls
    // below.
    const std::string com = "COM" + std::to_string(*options.linkPort + 1);
    const PortLinkOutcome outcome =
        options.remote ? LinkComToAddress(*options.linkPort + 1, *options.remote, options.force)
                       : LinkComPort(*options.linkPort + 1, options.device, options.force);
    // Left empty, it means that the link stands, so a new failing result must set it or the run
    // will report success.
    std::string refusal;
    switch (outcome.result) {
        case PortLinkResult::Linked:
        case PortLinkResult::AlreadyLinked:
            break;
        case PortLinkResult::DeviceMissing:
            refusal = outcome.device +
                      " does not exist (plug the adapter in, or pass --force to link it all the "
                      "same)";
            break;
        case PortLinkResult::NotADevice:
            refusal = outcome.device + " is not a serial (character) device";
            break;
        case PortLinkResult::OtherDevice:
            refusal = com + " leads to " + outcome.previous +
                      ", another device present; --force replaces that link";
            break;
        case PortLinkResult::NotALink:
            refusal = outcome.linkPath + " is not a link; it is left alone";
            break;
        case PortLinkResult::NoPortsFolder:
            refusal = std::string("there is no ports folder: ") + os::NoConfigHomeReason();
            break;
        case PortLinkResult::Failed:
            refusal = outcome.linkPath +
                      " could not be made: " + os::SystemErrorText(outcome.systemError);
            break;
    }
    if (!refusal.empty()) return RefuseRun("ports", refusal, ExitFailed, options.json, out, err);
    if (options.json) {
        JsonObject json;
        json.Text("port", com).Text("link", outcome.linkPath).Text("device", outcome.device);
        // An empty previous means there is no earlier target to name, which JSON shows as null.
        if (outcome.previous.empty()) {
            json.Null("previous");
        } else {
            json.Text("previous", outcome.previous);
        }
        out << json.ToString() << '\n';
    } else {
        out << com << " -> " << outcome.device
            << (outcome.result == PortLinkResult::AlreadyLinked ? " (already so)" : "") << '\n';
    }
    return ExitOk;
}

// Fills options as it reads, so after an error they may be half filled and must not be used. A
// returned nullopt means either a complete set of options or a request for help, told apart by the
// help flag.
std::optional<UsageError> ReadPortsOptions(const CommandArgs& args, PortsOptions& options,
                                           bool& help) {
    ArgReader reader(args);
    while (!reader.AtEnd()) {
        const std::string name = reader.NextName();
        const bool flag = name == "--json" || name == "--force" || name == "--help" || name == "-h";
        // Checked before any flag takes effect, so that --json=no is an error and does not turn
        // JSON on.
        if (flag && reader.HadInlineValue()) return UsageError{name + " takes no value"};
        if (name == "--help" || name == "-h") {
            help = true;
            // Reading stops here: "--help --bogus" shows the help, while "--bogus --help" is a
            // usage error. The check of --force below is skipped too.
            return std::nullopt;
        }
        if (name == "--json") {
            options.json = true;
        } else if (name == "--force") {
            options.force = true;
        } else if (name == "--link") {
            const std::optional<std::string> port = reader.TakeValue();
            // The option takes two words. The second is fetched only if something is left, so
            // "--link COM3" at the end of the line gets the message below.
            const std::optional<std::string> device =
                reader.AtEnd() ? std::nullopt : reader.TakeValue();
            if (!port || !device || device->empty()) {
                return UsageError{"--link needs a port and a device: --link COMn DEVICE"};
            }
            options.linkPort = ParsePortName(*port);
            if (!options.linkPort) {
                return UsageError{"--link takes COM1..COM32, not '" + *port + "'"};
            }
            options.device = *device;
            // Asked before the system is, so an address is accepted even where COM names cannot
            // link to devices. Text that looks like an address but does not parse is refused and
            // never tried as a device path.
            if (LooksLikeRemoteAddress(*device)) {
                options.remote = ParseRemoteAddress(*device);
                if (!options.remote) {
                    return UsageError{"--link takes tcp://HOST:PORT or rfc2217://HOST:PORT, not '" +
                                      *device + "'"};
                }
            } else if (!os::ComNamesLinkToDevices()) {
                return UsageError{
                    "COM names are this system's own ports here; --link takes only "
                    "an address: tcp://HOST:PORT or rfc2217://HOST:PORT, not '" +
                    *device + "'"};
            }
        } else {
            return UsageError{"unknown option '" + name + "' (see ks7342 ports --help)"};
        }
    }
    // Can only be judged after the loop, because --force may stand before --link.
    if (options.force && !options.linkPort) return UsageError{"--force goes with --link"};
    return std::nullopt;
}

}  // namespace

int RunPortsCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    PortsOptions options;
    bool help = false;
    if (const auto error = ReadPortsOptions(args, options, help)) {
        // Looks for --json in the raw arguments, because reading may have stopped at the error
        // before it got that far.
        return RefuseRun("ports", error->message, ExitUsage, AsksForJson(args), out, err);
    }
    if (help) {
        out << PortsHelp;
        return ExitOk;
    }
    // The inventory is not taken on this path, so linking a port does not wait for any probe made
    // by a listing.
    if (options.linkPort) return LinkPort(options, out, err);
    const PortInventory inventory = TakePortInventory();
    if (options.json) {
        PrintInventoryJson(inventory, out);
    } else {
        PrintInventory(inventory, out);
    }
    return ExitOk;
}

}  // namespace ks::cli
