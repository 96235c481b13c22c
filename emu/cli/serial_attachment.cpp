/*
 * Turns the values of --serial into attachments, at most one a USART. parse_serial takes one value
 * apart, first the USART's name, then the kind, and returns either an attachment or an error line.
 * parse_serials runs it over the whole list, checks the values against each other, and hands over
 * the result only once all of them have passed.
 */
#include "cli/serial_attachment.hpp"

#include "base/option_values.hpp"
#include "base/printable.hpp"

#include <algorithm>
#include <array>

namespace emu {

namespace {

constexpr std::uint64_t max_port = 65535;
constexpr std::string_view loopback = "tcp:127.0.0.1:";
constexpr std::string_view pty_link = "pty-link:";

ParsedSerial refused(std::string line) { return {std::nullopt, std::move(line)}; }

// usart0 to usart3; nullopt for any other name.
std::optional<unsigned> usart_named(std::string_view name)
{
    // The position in this array is the USART's number, so the order matters.
    constexpr std::array<std::string_view, 4> names{"usart0", "usart1", "usart2", "usart3"};
    const auto* const it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? std::nullopt : std::optional<unsigned>(it - names.begin());
}

std::string usart_name(unsigned usart) { return "USART" + std::to_string(usart); }

} // namespace

ParsedSerial parse_serial(std::string_view value)
{
    SerialAttachment attachment;
    attachment.given = std::string(value);
    // With usart2=pty-link:/tmp/a=b the first '=' is at 6 and the ':' at 15, so usart2 is the name
    // and the rest, later '=' included, is the kind. In pty-link:/tmp/a=b the ':' comes first, so
    // there is no name. Without a ':' find gives npos, the largest value, and usart1=pty still
    // splits.
    std::string_view kind = value;
    // A name before '=' (and before any ':', which a kind has) picks the USART.
    if (const auto equals = value.find('='); equals != std::string_view::npos && equals < value.find(':')) {
        const auto usart = usart_named(value.substr(0, equals));
        if (!usart) {
            return refused("--serial names USART0 to USART3 as usart0= to usart3=, not " + in_quotes(value));
        }
        attachment.usart = *usart;
        attachment.named = true;
        kind = value.substr(equals + 1);
    }
    // Both pseudo-terminal kinds need a name before them; a bare pty or pty-link:PATH falls
    // through to the refusal below that lists the accepted forms.
    if (attachment.named && kind == "pty") {
        attachment.kind = SerialAttachment::Kind::pty;
        return {attachment, {}};
    }
    if (attachment.named && kind.starts_with(pty_link)) {
        attachment.kind = SerialAttachment::Kind::pty_link;
        attachment.link = std::string(kind.substr(pty_link.size()));
        if (attachment.link.empty()) {
            return refused("--serial " + in_quotes(value) +
                           " needs a path after pty-link:, not an empty one");
        }
        return {attachment, {}};
    }
    if (!kind.starts_with("tcp:")) {
        return refused(
            "--serial takes [usartN=]tcp:127.0.0.1:PORT, usartN=pty or usartN=pty-link:PATH, not " +
            in_quotes(value));
    }
    // Checked after the plain tcp: prefix so that another host address gets its own explanation
    // instead of the general list of forms.
    if (!kind.starts_with(loopback)) {
        return refused("--serial listens on loopback only, tcp:127.0.0.1:PORT, not " + in_quotes(value) +
                       ": a socket open to the network would give anyone on it the serial port");
    }
    const auto port = parse_count(kind.substr(loopback.size()), max_port);
    if (!port) {
        return refused("--serial takes a port from 0 (any free one) to 65535, not " + in_quotes(value));
    }
    attachment.port = static_cast<std::uint16_t>(*port);
    return {attachment, {}};
}

// Returns an empty string on success, else the line for the first value that fails. On failure
// into keeps what it held, because everything is gathered in a local list first.
std::string parse_serials(const std::vector<std::string>& values, SerialAttachments& into)
{
    std::vector<SerialAttachment> all;
    for (const std::string& value : values) {
        ParsedSerial parsed = parse_serial(value);
        if (!parsed.attachment) {
            return parsed.error;
        }
        const auto same = std::find_if(all.begin(), all.end(), [&](const SerialAttachment& earlier) {
            return earlier.usart == parsed.attachment->usart;
        });
        if (same != all.end()) {
            return "--serial attaches " + usart_name(same->usart) + " twice, " + in_quotes(same->given) +
                   " and " + in_quotes(value) + ": one attachment a USART";
        }
        // Attachments without a link all hold an empty one, so empty links must not count as
        // equal.
        const auto same_link = std::find_if(all.begin(), all.end(), [&](const SerialAttachment& earlier) {
            return !earlier.link.empty() && earlier.link == parsed.attachment->link;
        });
        if (same_link != all.end()) {
            return "--serial " + in_quotes(same_link->given) + " and " + in_quotes(value) +
                   " make their links at the same path: one link a path";
        }
        all.push_back(std::move(*parsed.attachment));
    }
    // No two entries share a USART by now, so the order is fully determined, whatever order the
    // values were given in.
    std::sort(all.begin(), all.end(),
              [](const SerialAttachment& a, const SerialAttachment& b) { return a.usart < b.usart; });
    // Clears what an earlier call left, or others would grow and an old usart0 could remain.
    into = {};
    for (SerialAttachment& attachment : all) {
        if (attachment.usart == 0) {
            into.usart0 = std::move(attachment);
        } else {
            into.others.push_back(std::move(attachment));
        }
    }
    return {};
}

} // namespace emu
