/*
 * Measures the rate of one instrument's clock and reports the correction code it points to,
 * writing that code only when allowed. The options and this computer's own clock are checked
 * before the line is used, and the answer to the write question is settled then too.
 * RunClockRateCalibration does the measuring and any writing, calling back with its progress. The
 * outcome it returns is turned into a report or a JSON object, and then into the exit code.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "AddressLoop.h"
#include "CliCommands.h"
#include "CliHost.h"
#include "CommandLink.h"
#include "CommandOptions.h"
#include "ErrorJson.h"
#include "HostClockReport.h"
#include "JsonText.h"
#include "NumberOptions.h"
#include "commands/CalibrationTime.h"
#include "commands/ClockRateCalibration.h"
#include "instrument/CorrectionScale.h"
#include "line/Link.h"
#include "modbus/ModbusExchange.h"
#include "platform/Terminal.h"

namespace ks::cli {
namespace {

// The limits quoted here repeat ShortestEvery and LongestDuration below; change them together.
constexpr const char* CalibrateHelp =
    "usage: ks7342 calibrate [--port COMn] [--address N] [--baud B] [--for DURATION]\n"
    "                        [--every DURATION] [--yes | --no] [--unsynced-ok] [--json]\n"
    "                        [--timeout MS] [--trace]\n"
    "\n"
    "Measures the rate of the instrument's clock directly, trusting nothing of its last\n"
    "setting: reads its offset from this computer's clock to about a millisecond (as\n"
    "'ks7342 clock' does) at the start and then every --every, fits the offsets against\n"
    "time (least squares, each reading weighted by its uncertainty), and stops as soon as\n"
    "the correction code the rate points to is certain: the rate, plus the rate of the code\n"
    "in force, give or take twice the rate's uncertainty, lies within that code's band of\n"
    "4.34 ppm. A rate at a band's centre is certain in minutes; one near a bound takes\n"
    "longer, up to --for. A certain code is reported as 'ks7342 correcttime' reports its\n"
    "code and written when confirmed; the clock is then set, aligned to the second, so that\n"
    "the offset gathered while measuring is gone. An uncertain code is never written.\n"
    "On a terminal a line shows the time gone, the rate so far, its code and whether that\n"
    "code is certain yet.\n"
    "\n"
    "The rate is the instrument's clock's against this computer's clock, so it is only as\n"
    "good as that clock: where the system says it is not synchronised (or that its error\n"
    "exceeds 100 ms) nothing is written without --unsynced-ok. At each reading the computer's\n"
    "clock is watched: a step of it (its wall clock moving apart from its monotonic clock)\n"
    "starts the fit again, --for still counting from the start; the time service's slew and\n"
    "any change of the rate it has set widen the readings' uncertainty by as much.\n"
    "\n"
    "  --port COMn      serial port, COM1..COM32 (default: the saved choice, else COM6)\n"
    "  --address N      the instrument's Modbus address, 1..254 (default 1); one instrument\n"
    "                   at a time\n"
    "  --baud B         2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
    "                   (default: the saved choice, else 2400)\n"
    "  --for DURATION   the longest the measurement goes on (default 60min); durations are\n"
    "                   like 90s, 15min, 1.5h or a number of seconds\n"
    "  --every DURATION the time from one reading to the next (default 60s), 5s at the least\n"
    "  --timeout MS     how long to wait for each reply, its time on the line included,\n"
    "                   1..1728 ms (default 1728)\n"
    "  -y, --yes        write a certain code without asking\n"
    "  -n, --no         report only\n"
    "  --unsynced-ok    write even from a computer clock that is not synchronised\n"
    "Without either, a terminal is asked after the report; with no terminal nothing is\n"
    "written.\n"
    "  --json           one JSON object on standard output (the report goes to standard\n"
    "                   error): port, address, rate_ppm, rate_uncertainty_ppm, reads (the\n"
    "                   readings fitted), seconds, current_code, offset_code, new_code,\n"
    "                   certain, written, clock_set, host_synchronised, host_error_ms,\n"
    "                   host_frequency_change_ppm, host_clock_steps\n"
    "  --trace          every frame on standard error, as ks7342-sim logs it\n"
    "\n"
    "A line lost midway (hung up, or three readings unanswered in a row) ends the\n"
    "measurement and nothing is written.\n"
    "\n"
    "Exit status: 0 the code is certain (and written, and the clock set, when that was\n"
    "confirmed), 1 the command failed or the code was still uncertain at the end of --for\n"
    "(the reason is on standard error), 2 usage error.\n";

// The lower limit of --for as well as of --every.
constexpr std::chrono::milliseconds ShortestEvery{5'000};
constexpr std::chrono::milliseconds LongestDuration{std::chrono::hours{24}};
// The columns that a progress line is padded to; a longer text gets no padding.
constexpr std::size_t ProgressWidth = 72;

// Formats the magnitude and puts the sign in front separately, so a plus can be asked for. With
// two decimals, 1.234 gives "+1.23" with the sign and "1.23" without, and -1.234 gives "-1.23"
// either way. to_chars keeps the decimal point whatever the locale.
std::string Fixed(double value, int decimals, bool sign) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::fabs(value),
                                            std::chars_format::fixed, decimals);
    // A number too long for the buffer shows as a question mark rather than as cut-off digits.
    const std::string digits = error == std::errc{} ? std::string(text, end) : "?";
    return (value < 0 ? "-" : (sign ? "+" : "")) + digits;
}

template <typename Duration>
double Seconds(Duration d) {
    // Converts to a floating-point count, so parts of a second survive: 1500 ms gives 1.5.
    return std::chrono::duration<double>(d).count();
}

// "43:07": minutes and seconds.
std::string Elapsed(double seconds) {
    // Drops the fraction, so 59.9 shows as "0:59". Minutes are not carried into hours: 3600
    // seconds show as "60:00".
    const auto whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The rate carries its sign, since fast and slow differ; the uncertainty is a width and has none.
std::string RateText(const CalibrationProgress& p) {
    return Fixed(p.ratePpm, 2, true) + " ppm \u00b1 " + Fixed(p.rateUncertaintyPpm, 2, false) +
           " ppm";
}

std::string ProgressText(const CalibrationProgress& p) {
    std::string text = Elapsed(p.seconds) + "  reading " + std::to_string(p.reads);
    // Until a fit exists the rate and its code mean nothing, so only the time and the count are
    // shown.
    if (!p.fitted) return text;
    return text + "  rate " + RateText(p) + "  code " + std::to_string(p.newCode) +
           (p.certain ? " (certain)" : " (not certain yet)");
}

// Builds the result object for a finished measurement, whether or not anything was written. The
// rate, the count and the code come from the last progress report, the rest from the outcome
// itself.
JsonObject OutcomeJson(const LinkOptions& line, const CalibrationOutcome& outcome) {
    const CalibrationProgress& p = outcome.last;
    JsonObject json;
    AddPortAndAddress(json, line, line.Address())
        .Number("rate_ppm", p.ratePpm, 3)
        .Number("rate_uncertainty_ppm", p.rateUncertaintyPpm, 3)
        .Integer("reads", p.reads)
        .Number("seconds", p.seconds, 1)
        .Integer("current_code", outcome.currentCode)
        .Integer("offset_code", outcome.offsetCode)
        .Integer("new_code", p.newCode)
        .Boolean("certain", p.certain)
        .Boolean("written", outcome.written)
        .Boolean("clock_set", outcome.clockSet);
    AddHostClock(json, outcome.hostClock);
    if (outcome.hostFrequencyChangePpm) {
        json.Number("host_frequency_change_ppm", *outcome.hostFrequencyChangePpm, 3);
    } else {
        // The key stays in the object even when the change is not known, so a reader need not test
        // for its presence.
        json.Null("host_frequency_change_ppm");
    }
    json.Integer("host_clock_steps", outcome.hostClockSteps);
    return json;
}

// The text counterpart of OutcomeJson, cut down to the rate and the two codes.
void PrintOutcome(std::ostream& out, const CalibrationOutcome& outcome) {
    const CalibrationProgress& p = outcome.last;
    out << "rate              " << RateText(p) << " (" << p.reads << " readings in "
        << Elapsed(p.seconds) << ")\n";
    out << "code in force     " << outcome.currentCode << '\n';
    out << "new code          " << p.newCode << (p.certain ? " (certain)" : " (not certain)")
        << '\n';
}

// What the command line chose, apart from the line itself. The yes and no flags are stored
// separately, so that giving both can be noticed after parsing.
struct CalibrateCliOptions {
    bool assumeYes = false;
    bool assumeNo = false;
    bool unsyncedOk = false;
    bool json = false;
    // Passed whole to the measurement; what the options do not set keeps that type's own defaults.
    CalibrationOptions measurement;
};

// Reads a duration between low and 24 hours. On an error the target keeps its earlier value.
std::optional<UsageError> ReadDuration(const std::string& name, ArgReader& reader,
                                       std::chrono::milliseconds low,
                                       std::chrono::milliseconds& into) {
    const auto value = reader.TakeValue();
    // A missing value and a malformed one both end up empty here and share one message.
    const auto duration = value ? ParseDuration(*value, low, LongestDuration) : std::nullopt;
    if (!duration) {
        // The lower limit is held in milliseconds, so 5000 is shown as 5 s.
        return UsageError{name + " takes a duration such as 90s, 15min or 1h, from " +
                          std::to_string(low.count() / 1000) + " s to 24 h"};
    }
    into = *duration;
    return std::nullopt;
}

// Said before the first reading: even a rate at its band's centre needs longer than --for.
void SayWhenTooShort(const CalibrationOptions& measurement, std::ostream& err) {
    // The estimate rests on the reading interval and the precision of a reading, both known before
    // anything is measured. It may have no value, and then the warning goes out without its second
    // half.
    const auto shortest = ShortestCertainDuration(measurement.every, measurement.read.precisionMs);
    // Silent when the time allowed covers the best case; this is a warning only, and the run goes
    // on either way.
    if (shortest && *shortest <= measurement.measureFor) return;
    err << "ks7342 calibrate: warning: --for " << Elapsed(Seconds(measurement.measureFor))
        << " is too short for a certain code unless the rate lies beyond the scale's ends";
    if (shortest) {
        err << "; at --every " << Elapsed(Seconds(measurement.every))
            << ", even a rate at its band's centre needs " << Elapsed(Seconds(*shortest));
    }
    err << '\n' << std::flush;
}

// How much longer the scatter seen says to measure.
std::string LongerText(const CalibrationOutcome& outcome) {
    // Used after an uncertain end, with the uncertainty actually reached instead of the estimate
    // made beforehand.
    const CalibrationProgress& p = outcome.last;
    // The measured rate is what remains with the current code in force, so that code's own rate is
    // added back before the sum is held against the bands.
    const auto total =
        SecondsToCertain(CalcPpm(outcome.currentCode) + p.ratePpm, p.rateUncertaintyPpm, p.seconds);
    if (!total) {
        return "the rate lies too near a bound of its code's band to be told apart in a day of "
               "measuring";
    }
    return "at the scatter seen, about --for " + Elapsed(Seconds(*total)) +
           " would make it certain";
}

}  // namespace

// Refuses bad combinations first, then measures, reports, and picks the exit code. An uncertain
// code fails the run even though its report has been printed; a certain code that nobody asked to
// write counts as success.
int RunCalibrateCli(const CommandArgs& args, std::ostream& out, std::ostream& err) {
    LinkOptions line = DefaultLinkOptions();
    CalibrateCliOptions own;
    // Takes this command's own options; a false return leaves the name to the shared ones. A null
    // short form means that the flag has only its long name.
    const auto readOwn = [&own](const std::string& name, ArgReader& reader,
                                std::optional<UsageError>& error) {
        if (IsFlag(name, reader, "--yes", "-y")) {
            own.assumeYes = true;
        } else if (IsFlag(name, reader, "--no", "-n")) {
            own.assumeNo = true;
        } else if (IsFlag(name, reader, "--unsynced-ok", nullptr)) {
            own.unsyncedOk = true;
        } else if (IsFlag(name, reader, "--json", nullptr)) {
            own.json = true;
        } else if (name == "--for") {
            error = ReadDuration(name, reader, ShortestEvery, own.measurement.measureFor);
        } else if (name == "--every") {
            error = ReadDuration(name, reader, ShortestEvery, own.measurement.every);
        } else {
            return false;
        }
        return true;
    };
    if (const auto exit =
            ReadCommandOptions("calibrate", CalibrateHelp, args, line, readOwn, out, err)) {
        return *exit;
    }
    // Tested after all the options are read, so their order on the command line does not matter.
    if (own.assumeYes && own.assumeNo) {
        return RefuseRun("calibrate", "--yes and --no exclude each other", ExitUsage, own.json, out,
                         err);
    }
    if (line.addresses.size() > 1 || line.Address() == BroadcastAddress) {
        return RefuseRun("calibrate",
                         "one instrument at a time: name a single address, 1..254 (a list or the "
                         "broadcast address 0 cannot be calibrated)",
                         ExitUsage, own.json, out, err);
    }
    // Equal values pass: with both at 60s there is a reading at the start and one at 60 seconds,
    // just enough for a rate.
    if (own.measurement.every > own.measurement.measureFor) {
        return RefuseRun("calibrate",
                         "--every is longer than --for; two readings at the least make a rate",
                         ExitUsage, own.json, out, err);
    }

    // Settled before the port is opened, so a doubtful computer clock is known before any time is
    // spent measuring.
    const bool mayWrite =
        WarnAndAllowWrite("calibrate", JudgeHostClock(ReadHostClock()), own.unsyncedOk, err);
    // With --yes a doubtful clock ends the run here, since the write asked for could not follow.
    // Without it the measurement still goes ahead.
    if (own.assumeYes && !mayWrite) {
        return RefuseRun("calibrate", DoubtfulClockRefusal("nothing written", "--unsynced-ok"),
                         ExitFailed, own.json, out, err);
    }
    SayWhenTooShort(own.measurement, err);

    // Kept until the end, where it also explains why nothing was written.
    const WriteAnswer answer = ChooseWriteAnswer(own.assumeYes, own.assumeNo, mayWrite);

    CommandLink commandLink(line, err);
    Link& link = commandLink.Get();
    CliHost host(line, answer.policy, out, err);
    // Standard output must hold the JSON object alone, or a program reading it would fail to parse
    // it.
    if (own.json) host.KeepStandardOutputForResults();
    // Traced frames go to the same stream and would break up a line that is rewritten in place.
    const bool showProgress = os::StderrIsTerminal() && !line.trace;
    // Padded to one width, so that each line covers the one before without terminal codes.
    const auto showLine = [&err](const std::string& text) {
        // The first return goes back to the start of the line; the last leaves the cursor there,
        // so that the next message covers the progress text. The min keeps the unsigned
        // subtraction from wrapping when the text is longer than the width.
        err << '\r' << text
            << std::string(ProgressWidth - std::min(text.size(), ProgressWidth), ' ') << '\r'
            << std::flush;
    };
    if (showProgress) {
        // Captures showLine by reference, which holds because the callback is used within this
        // function's lifetime.
        own.measurement.progress = [&](const CalibrationProgress& p) { showLine(ProgressText(p)); };
    }
    const CalibrationOutcome outcome = RunClockRateCalibration(link, host, own.measurement);
    // An empty text is padded to 72 blanks and so wipes the last progress line.
    if (showProgress) showLine({});
    // Without a rate there is nothing to report; JSON output still gets one object, holding the
    // host's first error or a general one.
    if (!outcome.measured) {
        if (own.json) {
            out << FailedRunJson(host.FirstError().value_or(OwnError("the rate was not measured")))
                << '\n';
        }
        return ExitFailed;
    }
    // Printed before the verdict, so an uncertain or unwritten result is shown as well.
    if (own.json) {
        JsonObject object = OutcomeJson(line, outcome);
        // Measured, yet the code or the clock not written: the object says both.
        if (host.FirstError()) object.Raw("error", ErrorJson(*host.FirstError()));
        out << object.ToString() << '\n' << std::flush;
    } else {
        PrintOutcome(out, outcome);
    }
    // Comes before the question of writing: an uncertain code is a failure whatever was answered.
    if (!outcome.last.certain) {
        err << "ks7342 calibrate: code " << outcome.last.newCode << " is not certain after "
            << Elapsed(outcome.last.seconds) << " (rate " << RateText(outcome.last)
            << "); nothing written (" << LongerText(outcome) << ")\n";
        return ExitFailed;
    }
    // Once confirmed, both steps must have worked; a code written with the clock left unset still
    // fails.
    if (outcome.writeConfirmed) return outcome.written && outcome.clockSet ? ExitOk : ExitFailed;
    // The code is certain but its writing was not confirmed, so the reason is given and the run
    // succeeds.
    SayWhyNothingWasWritten("calibrate", answer, err);
    return ExitOk;
}

}  // namespace ks::cli
