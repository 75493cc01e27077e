/*
 * Turns the simulator's argument strings into one options record, or into a one-line error at the
 * first argument that does not fit. ParseSimCommandLine splits each argument into a name and a
 * value and hands the value to a small text parser, which takes the text whole or gives an empty
 * result; the wording of the error stays with ParseSimCommandLine. Options are stored as they are
 * met, so when a value option is repeated its last value wins. The two stray options depend on
 * each other, so their pairing is checked only after the loop.
 */
#include "SimCommandLine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

namespace ks::sim {
namespace {

// The speeds --baud accepts. The error message and the usage text spell out the same list, so all
// three change together.
constexpr std::array<std::int32_t, 7> Bauds = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Address 0 is left out because it is the broadcast address. LastAddress also sizes the table in
// ParseAddressList.
constexpr long FirstAddress = 1;
constexpr long LastAddress = 254;
// Some thirty years either way; beyond that the word's 64-year range is no longer the point.
constexpr double MaxClockOffsetMs = 1e12;

// Digits only, with no sign, space or trailing character. The test of the first character keeps
// out a minus, which from_chars would accept, so a result is never negative and callers need no
// lower bound of 0. "12x" stops at the x and is refused; a number too large for long comes back as
// an error instead of wrapping.
std::optional<long> WholeNumber(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "-150", "+20", "300".
std::optional<long> SignedWholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text[0] == '-';
    // One sign is stripped and WholeNumber then wants a digit, so "--5" and a lone "-" fail.
    const std::optional<long> n = WholeNumber(negative || text[0] == '+' ? text.substr(1) : text);
    if (!n) return std::nullopt;
    return negative ? -*n : *n;
}

// "-150..300": milliseconds around the second, within its reach either way, the first before
// the last.
std::optional<StrayWindow> StrayWindowText(const std::string& text) {
    // The first ".." splits the text, so "-150..300" gives -150 and 300. In "1...5" the second
    // part is ".5", which is no whole number and is refused.
    const std::size_t dots = text.find("..");
    if (dots == std::string::npos) return std::nullopt;
    const std::optional<long> from = SignedWholeNumber(text.substr(0, dots));
    const std::optional<long> to = SignedWholeNumber(text.substr(dots + 2));
    const long reach = StrayReach.count();
    // Equal ends are refused as well, so a window that passes is at least 1 ms long.
    // ParseSimCommandLine relies on this to tell whether a window was given.
    if (!from || !to || *from >= *to || *from < -reach || *to > reach) return std::nullopt;
    return StrayWindow{std::chrono::milliseconds{*from}, std::chrono::milliseconds{*to}, 1};
}

// "0x6300C000" or a decimal number, 32 bits.
std::optional<DeviceTimeWord> ClockWordText(const std::string& text) {
    // A bare "0x" is too short to count as hex; it is read as decimal, stops at the x and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    if (first == last || !std::isxdigit(static_cast<unsigned char>(*first))) return std::nullopt;
    DeviceTimeWord word = 0;
    // Without the prefix the digits are decimal, so "6300C000" stops at the C and is refused.
    // Whether the word is a real date is not checked, because the option is also there to start
    // the clock with one that is not.
    const auto [end, error] = std::from_chars(first, last, word, hex ? 16 : 10);
    if (error != std::errc{} || end != last) return std::nullopt;
    return word;
}

// from_chars also reads "inf" and "nan", and isfinite turns them away. A NaN must not get through:
// every range comparison with it is false, so the callers' limits would accept it.
std::optional<double> RealNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* first = text.data();
    if (*first == '+') ++first;  // from_chars takes a leading minus only
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// The letters match in any case and the rest goes through WholeNumber, so "com6" and "COM06" both
// give 6 while "COM+6" is refused.
std::optional<int> ComNumber(const std::string& text) {
    if (text.size() < 4) return std::nullopt;
    std::string prefix = text.substr(0, 3);
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (prefix != "COM") return std::nullopt;
    const std::optional<long> n = WholeNumber(text.substr(3));
    if (!n || *n < 1 || *n > 32) return std::nullopt;
    return static_cast<int>(*n);
}

// Matched exactly, case included. Misreply::None has no name here; leaving the option out is how
// to get it.
std::optional<Misreply> MisreplyNamed(const std::string& text) {
    if (text == "echo-register") return Misreply::EchoOtherRegister;
    if (text == "echo-count") return Misreply::EchoOtherCount;
    if (text == "byte-count") return Misreply::ReadByteCountOff;
    return std::nullopt;
}

// Starts from a fresh result, so ok stays false and options read before the error are not handed
// back.
SimCommandLineResult Fail(std::string error) {
    SimCommandLineResult result;
    result.error = std::move(error);
    return result;
}

// Empty text fails here too, so ParseAddressList needs no test of its own for an item missing
// between commas.
std::optional<long> Address(const std::string& text) {
    const std::optional<long> n = WholeNumber(text);
    if (!n || *n < FirstAddress || *n > LastAddress) return std::nullopt;
    return n;
}

}  // namespace

// Marks each address in a table and then reads the table in order, which sorts the list and drops
// duplicates: "5-7,1,6" gives 1, 5, 6, 7. One bad item empties the whole result, and the caller
// takes an empty list as the error.
std::vector<std::uint8_t> ParseAddressList(const std::string& text) {
    // Indexed by the address itself, so slot 0 exists but is never set.
    std::array<bool, LastAddress + 1> served{};
    std::size_t from = 0;
    for (;;) {
        // With no comma left, find gives npos and min turns it into the end of the text, so the
        // last item is cut like the others. A trailing comma leaves an empty last item, which is
        // refused.
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        // Without a dash, substr takes the whole item, and a single address becomes both ends of
        // its range. In "1-3-5" the second part is "3-5", which Address refuses.
        const std::optional<long> first = Address(item.substr(0, dash));
        const std::optional<long> last =
            dash == std::string::npos ? first : Address(item.substr(dash + 1));
        if (!first || !last || *last < *first) return {};
        for (long a = *first; a <= *last; ++a) served[static_cast<std::size_t>(a)] = true;
        if (comma == text.size()) break;
        from = comma + 1;
    }
    std::vector<std::uint8_t> addresses;
    for (std::size_t a = FirstAddress; a < served.size(); ++a) {
        if (served[a]) addresses.push_back(static_cast<std::uint8_t>(a));
    }
    return addresses;
}

// Returns at the first error, so later arguments go unread, even a --help. Ranges are tested after
// the text has parsed, and the error quotes the value as it was typed.
SimCommandLineResult ParseSimCommandLine(const std::vector<std::string>& args) {
    SimCommandLineResult result;
    SimCommandLine& o = result.options;
    // Held apart from o.stray until the loop is over. Empty means that neither stray option was
    // seen, which a plain default number could not show.
    std::optional<int> strayEvery;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the first '=' splits. "--port=" gives a value that is present but empty, which the
        // option's own parser refuses; it does not fall back to the next argument.
        if (const std::size_t eq = name.find('=');
            name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "--help" || name == "--silent" || name == "--version") {
            if (value) return Fail("option " + name + " takes no value");
            if (name == "--help") {
                o.help = true;
            } else if (name == "--version") {
                o.version = true;
            } else {
                o.silent = true;
            }
            continue;
        }
        // Tested before a value is fetched, so an unknown name is reported as unknown and not as
        // lacking a value. A new option needs its name here and a branch of its own ahead of the
        // final else below, which would otherwise treat it as --age.
        const bool takesValue = name == "--port" || name == "--address" || name == "--baud" ||
                                name == "--drift-ppm" || name == "--code" || name == "--age" ||
                                name == "--clock-offset" || name == "--noise" || name == "--seed" ||
                                name == "--misreply" || name == "--stray-bytes" ||
                                name == "--stray-every" || name == "--clock-word";
        if (!takesValue) return Fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= args.size()) return Fail("option " + name + " needs a value");
            // The next argument is taken as it stands, even when it begins with a dash, so
            // "--clock-offset -250" works. Advancing i keeps the loop from reading it again as an
            // option.
            value = args[++i];
        }
        const std::string& v = *value;
        if (name == "--port") {
            const auto n = ComNumber(v);
            if (!n) return Fail("--port must be COM1..COM32, not '" + v + "'");
            o.comNumber = *n;
        } else if (name == "--address") {
            std::vector<std::uint8_t> addresses = ParseAddressList(v);
            if (addresses.empty()) {
                return Fail("--address must be 1..254 or a list such as 1,3,5-9, not '" + v + "'");
            }
            o.addresses = std::move(addresses);
        } else if (name == "--baud") {
            const auto n = WholeNumber(v);
            if (!n || std::find(Bauds.begin(), Bauds.end(), *n) == Bauds.end()) {
                return Fail(
                    "--baud must be 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not '" + v +
                    "'");
            }
            o.baud = static_cast<std::int32_t>(*n);
        } else if (name == "--drift-ppm") {
            const auto x = RealNumber(v);
            // At the limit the clock runs a tenth fast or slow, so even with the largest
            // correction, 31 x 4.34 = 134.54 ppm, its rate stays positive.
            if (!x || std::fabs(*x) > 100000.0) {
                return Fail("--drift-ppm must be a number of ppm within +-100000, not '" + v + "'");
            }
            o.driftPpm = *x;
        } else if (name == "--code") {
            const auto n = WholeNumber(v);
            if (!n || *n > 255) return Fail("--code must be 0..255, not '" + v + "'");
            o.code = static_cast<int>(*n);
        } else if (name == "--noise") {
            const auto x = RealNumber(v);
            if (!x || *x < 0.0 || *x > 1.0) {
                return Fail("--noise must be a rate per byte within 0..1, not '" + v + "'");
            }
            o.noiseRate = *x;
        } else if (name == "--seed") {
            const auto n = WholeNumber(v);
            if (!n) return Fail("--seed must be a whole number, not '" + v + "'");
            o.noiseSeed = static_cast<std::uint64_t>(*n);
        } else if (name == "--misreply") {
            const auto misreply = MisreplyNamed(v);
            if (!misreply) {
                return Fail("--misreply must be echo-register, echo-count or byte-count, not '" +
                            v + "'");
            }
            o.misreply = *misreply;
        } else if (name == "--stray-bytes") {
            const std::optional<StrayWindow> window = StrayWindowText(v);
            if (!window) {
                return Fail(
                    "--stray-bytes must be FROM..TO, milliseconds around the second within "
                    "+-1000 and FROM before TO, such as -150..300, not '" +
                    v + "'");
            }
            o.stray.from = window->from;
            o.stray.to = window->to;
            // A window alone repeats every second, but an interval already read from --stray-every
            // is kept, so the two options can come in either order.
            strayEvery = strayEvery.value_or(1);
        } else if (name == "--stray-every") {
            const auto n = WholeNumber(v);
            if (!n || *n < 1 || *n > 3600) {
                return Fail("--stray-every must be a number of seconds, 1..3600, not '" + v + "'");
            }
            strayEvery = static_cast<int>(*n);
        } else if (name == "--clock-word") {
            const std::optional<DeviceTimeWord> word = ClockWordText(v);
            if (!word) {
                return Fail("--clock-word must be a 32-bit word such as 0x6300C000, not '" + v +
                            "'");
            }
            // Stored as an optional, so a given word of 0 stays distinct from the option being
            // absent.
            o.clockWord = *word;
        } else if (name == "--clock-offset") {
            const auto x = RealNumber(v);
            if (!x || std::fabs(*x) > MaxClockOffsetMs) {
                return Fail("--clock-offset must be a number of milliseconds within +-1e12, not '" +
                            v + "'");
            }
            o.clockOffsetMs = *x;
        } else {
            // Only --age gets here, because takesValue has turned away every name without a branch
            // above.
            const auto x = RealNumber(v);
            if (!x || *x < 0.0 || *x > 10000.0) {
                return Fail("--age must be a number of days within 0..10000, not '" + v + "'");
            }
            o.ageDays = *x;
        }
    }
    // StrayWindowText passes only windows that end after they start, so any other window here
    // means that --stray-bytes was not given and the interval has nothing to apply to.
    if (strayEvery && o.stray.to <= o.stray.from) {
        return Fail("--stray-every needs --stray-bytes");
    }
    // 0 when neither stray option was given, otherwise 1..3600.
    o.stray.everySeconds = strayEvery.value_or(0);
    result.ok = true;
    return result;
}

// The ranges and defaults repeat the checks in ParseSimCommandLine and the initialisers of
// SimCommandLine. Nothing ties them together, so change them in step.
std::string SimUsageText() {
    return "usage: ks7342-sim [--port COMn] [--address N] [--baud B] [--drift-ppm X] [--code C]\n"
           "                  [--age DAYS] [--clock-offset MS] [--noise RATE] [--seed N] "
           "[--silent]\n"
           "                  [--misreply KIND] [--stray-bytes FROM..TO] [--stray-every N]\n"
           "                  [--clock-word WORD] [--help] [--version]\n"
           "\n"
           "A simulated KS7342 instrument: a Modbus RTU slave on a new pseudo-terminal, linked as\n"
           "COMn in the ports folder. Every frame is logged to standard output in hex (\"<-\"\n"
           "received, \"->\" sent). Runs until SIGINT or SIGTERM, then removes its link.\n"
           "\n"
           "  --port COMn      port name to link, COM1..COM32 in any case (default COM6)\n"
           "  --address N      Modbus address the instrument answers, 1..254 (default 1); a list\n"
           "                   such as 1,3,5-9 puts one instrument at each, with registers and a\n"
           "                   clock of its own, all taking broadcasts (address 0). The nth of\n"
           "                   them (from 0, in ascending order) gets n x 37 ms more clock offset\n"
           "                   and n x 0.5 ppm more drift than the options say, so their clocks\n"
           "                   differ\n"
           "  --baud B         line speed: 2400 4800 9600 19200 38400 57600 115200 (default "
           "2400);\n"
           "                   a request sent at another speed goes unanswered, as on a real line\n"
           "  --drift-ppm X    natural clock rate error in ppm, positive runs fast (default 0)\n"
           "  --code C         correction code in register 0x0EE2 at start, 0..255 (default 0)\n"
           "  --age DAYS       days since the clock was last set: the last-setting registers hold\n"
           "                   the time that many days ago and the clock has gained the rate\n"
           "                   error over them (default 0)\n"
           "  --clock-offset MS\n"
           "                   the clock is MS milliseconds (a fraction too) ahead of the\n"
           "                   computer's, behind when negative, until it is first written; a\n"
           "                   write sets it when the frame's last byte is in (default 0)\n"
           "  --noise RATE     a noisy line: each byte either way, at RATE per byte (0..1), gets\n"
           "                   a bit flipped, is dropped or is sent twice (default 0)\n"
           "  --seed N         the noise's seed: the same seed repeats the same noise (default 1)\n"
           "  --silent         never answer, like an instrument that is not there (frames are\n"
           "                   still logged)\n"
           "  --misreply KIND  answer with a sound frame that is not the request's, and leave the\n"
           "                   write undone: echo-register (a write echoed with the next\n"
           "                   register), echo-count (with one less than the quantity written),\n"
           "                   byte-count (a read whose byte count is two more than it carries)\n"
           "  --stray-bytes FROM..TO\n"
           "                   stray bytes toward the master: garbage (FF) at the line's pace\n"
           "                   from FROM to TO milliseconds around each second of the\n"
           "                   computer's clock, negative before it, within +-1000, such as\n"
           "                   -150..300, as another talker on the line would send\n"
           "  --stray-every N  the stray bytes only around every Nth second (default 1)\n"
           "  --clock-word WORD\n"
           "                   the clock registers hold this 32-bit word at start, as if it had\n"
           "                   been written: 0x6300C000 is month 13, a word that is no date\n"
           "  --help           show this text and exit\n"
           "  --version        show the version and exit\n";
}

}  // namespace ks::sim
