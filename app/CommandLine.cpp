/*
 * Turns the program's argument list into a TCommandLine, supplies the usage text and picks the
 * source played at start. ParseCommandLine walks the arguments once. It takes bare paths and
 * --drive as the single source, splits --name=value, and hands --cddb-server's value to
 * ParseServer. After the loop it refuses --discid and --musicbrainz-discid combined with playback
 * options. Each refusal returns no value and leaves a one-line reason in the caller's error
 * string. StartupDrive prefers the parsed source and otherwise falls back to the stored setting.
 */
#include "app/CommandLine.h"

#include "settings/SettingsStore.h"

#include <charconv>

namespace {

// Splits HOST[:PORT]; a bracketed IPv6 address may carry a port too ([::1]:8880).
bool ParseServer(const std::string& text, std::string& host, uint16_t& port) {
    // port is written only when a port is given, so a bare HOST keeps the caller's default (8880
    // in TCommandLine); host may already be written when false is returned.
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos)
            return false;
        // "[::1]:8880" finds close at 4 and gives host "::1"; "[]" gives an empty host, refused
        // further down.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            // Anything after ']' must be ":PORT": "[::1]x" fails here and "[::1]:" fails on the
            // empty port text.
            if (text[close + 1] != ':')
                return false;
            portText = text.substr(close + 2);
            if (portText.empty())
                return false;
        }
    } else {
        size_t colon = text.rfind(':');
        // Exactly one colon means HOST:PORT ("srv:80" gives "srv" and 80); two or more, as in
        // "::1", make the whole text an unbracketed IPv6 host with no port.
        if (colon != std::string::npos && text.find(':') == colon) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
            if (portText.empty())
                return false;
        } else {
            host = text; // no port, or a bare IPv6 address
        }
    }
    if (host.empty())
        return false;
    if (!portText.empty()) {
        unsigned value = 0;
        // from_chars must consume the whole text and cannot read a sign, so "80x", "+80", "0" and
        // "65536" all fail.
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 ||
            value > 65535)
            return false;
        port = static_cast<uint16_t>(value);
    }
    return true;
}

} // namespace

std::optional<TCommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                             std::string& error) {
    TCommandLine line;
    bool optionsEnded = false; // after "--" every argument is a path
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A bare path is the source, as --drive gives it (a file manager opens a cue sheet so).
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            // A second bare path, or a bare path after --drive, is refused: there is one source at
            // most, whatever the order.
            if (!line.Drive.empty()) {
                error = "more than one disc given ('" + line.Drive + "' and '" + arg + "')";
                return std::nullopt;
            }
            // An empty argument is refused rather than read as "no source", before or after "--";
            // a lone "-" is taken as a path.
            if (arg.empty()) {
                error = "an empty path given as the disc";
                return std::nullopt;
            }
            line.Drive = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only long options split at '=': "--drive=/dev/sr1" gives arg "--drive" and value
        // "/dev/sr1", while "-h=x" stays whole and ends up as an unknown option.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Without an '=' value, takeValue consumes the next argument whatever it looks like:
        // "--drive --analog" takes "--analog" as the drive, and i moves past it.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Refuses an '=' value on a flag, such as "--help=yes".
        auto noValue = [&]() -> bool {
            if (hasValue)
                error = "option " + arg + " takes no value";
            return !hasValue;
        };

        if (arg == "--help" || arg == "-h") {
            if (!noValue())
                return std::nullopt;
            line.Help = true;
        } else if (arg == "--version") {
            if (!noValue())
                return std::nullopt;
            line.Version = true;
        } else if (arg == "--discid") {
            if (!noValue())
                return std::nullopt;
            line.DiscId = true;
        } else if (arg == "--musicbrainz-discid") {
            if (!noValue())
                return std::nullopt;
            line.MusicBrainzDiscId = true;
        } else if (arg == "--analog") {
            if (!noValue())
                return std::nullopt;
            line.Analog = true;
        } else if (arg == "--equalizer") {
            if (!noValue())
                return std::nullopt;
            line.Equalizer = true;
        } else if (arg == "--drive") {
            if (!takeValue())
                return std::nullopt;
            // Reached with "--drive=" or a following empty argument.
            if (value.empty()) {
                error = "option --drive needs a device node or a disc image";
                return std::nullopt;
            }
            if (!line.Drive.empty()) {
                error = "more than one disc given ('" + line.Drive + "' and '" + value + "')";
                return std::nullopt;
            }
            line.Drive = value;
        } else if (arg == "--cddb-server") {
            if (!takeValue())
                return std::nullopt;
            // A bad server leaves the parse as a whole refused, not just the option.
            if (!ParseServer(value, line.CddbHost, line.CddbPort)) {
                error = "bad CDDB server '" + value + "': expected HOST or HOST:PORT";
                return std::nullopt;
            }
        } else {
            // args[i] still holds the '=value' part, so the message quotes the option exactly as
            // typed.
            error = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
    }
    // Checked after the loop, so option order does not matter; --help and --version combine with
    // anything.
    if (line.DiscId && (line.Analog || line.Equalizer || !line.CddbHost.empty())) {
        error = "--discid takes only --drive";
        return std::nullopt;
    }
    // --musicbrainz-discid and --discid exclude each other, since --discid appears in this list.
    if (line.MusicBrainzDiscId &&
        (line.DiscId || line.Analog || line.Equalizer || !line.CddbHost.empty())) {
        error = "--musicbrainz-discid takes only --drive";
        return std::nullopt;
    }
    return line;
}

std::string UsageText() {
    // Keep the option list and the stated defaults in step with ParseCommandLine and StartupDrive.
    return "Usage: sonmira [OPTION]... [SOURCE]\n"
           "Plays audio CDs, looks them up on MusicBrainz and CDDB servers and equalizes\n"
           "their sound.\n"
           "\n"
           "  --drive SOURCE            play SOURCE: a CD-ROM device node such as /dev/sr0,\n"
           "                            a disc image (CUE/BIN, TOC, NRG) or a ripped disc\n"
           "                            (a cue sheet over FLAC, WAV or AIFF files); a SOURCE\n"
           "                            given without --drive is the same\n"
           "  --analog                  let the drive play through its analogue output\n"
           "  --cddb-server HOST[:PORT] look discs up on HOST (port 8880 when not given)\n"
           "  --equalizer               open the equalizer window at start, as the Eq\n"
           "                            button does\n"
           "  --discid                  print the disc's CDDB query arguments and exit\n"
           "  --musicbrainz-discid      print the disc's MusicBrainz disc id and TOC and exit\n"
           "  --help                    show this help and exit\n"
           "  --version                 show the version and exit\n"
           "\n"
           "Without a source the one chosen in the configuration's CD drive dialog is\n"
           "used; without one, the first CD drive found, else the bundled demo disc.\n";
}

std::string StartupDrive(const TCommandLine& line) {
    // A source from the command line always wins over the stored CD drive choice.
    if (!line.Drive.empty())
        return line.Drive;
    return GetCdSource();
}
