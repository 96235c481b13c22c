/*
 * Renders a script run as a JUnit XML report and writes it to a file. The script's steps are
 * walked alongside their outcomes, and each step that checks something becomes a test case. The
 * whole document is built in memory, because the suite's opening tag carries totals that are known
 * only after the last step.
 */
#include "script/junit_report.hpp"

#include "base/printable.hpp"
#include "script/script_text.hpp"

#include <array>
#include <cstdio>
#include <fstream>

namespace emu::script {

namespace {

// Names and messages are printable ASCII already (escaped); what XML
// reserves is all that is left.
std::string xml(const std::string& text)
{
    // One pass over the input, so the ampersands of the entities it adds are not escaped again:
    // "a<b" becomes "a&lt;b". Both quotes are covered, as the results also go into attribute
    // values.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Emulated time, not the host's: 19000000 cycles at 38000000 Hz give "0.500000". hz must not be 0.
std::string seconds(std::uint64_t cycles, std::uint64_t hz)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.6f", static_cast<double>(cycles) / static_cast<double>(hz));
    return text.data();
}

// The script's file name without its folders and extension: the suite.
std::string suite_name(const std::string& file)
{
    std::string name =
        file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
    // Only the last extension goes, and a leading dot is no extension: "tests/boot.v2.txt" gives
    // "boot.v2", while ".smoke" stays whole.
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot != 0) {
        name.resize(dot);
    }
    return printable(name);
}

} // namespace

std::string junit_report(const Runner& runner, std::uint64_t hz, const std::vector<std::string>& resets)
{
    const Script& script = runner.script();
    const std::string suite = xml(suite_name(script.file));
    std::string cases;
    unsigned tests = 0;
    unsigned failures = 0;
    unsigned skipped = 0;
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        // Outcomes are matched to steps by index, so the runner must hold one for every step of
        // the script.
        const Outcome& outcome = runner.outcomes()[i];
        // Taken before the filter below, so that steps which are no test cases still count towards
        // the suite's time.
        last = std::max(last, outcome.ended);
        if (step.kind != Step::Kind::expect && step.kind != Step::Kind::reject &&
            step.kind != Step::Kind::expect_pin && step.kind != Step::Kind::expect_mode &&
            step.kind != Step::Kind::expect_current) {
            continue;
        }
        ++tests;
        const std::string name = "line " + std::to_string(step.line) + ": " + step_title(step);
        // The cycles are unsigned: a step whose end is not past its start, say started 500 and
        // ended 0, would otherwise wrap to a huge time.
        const std::uint64_t took = outcome.ended > outcome.started ? outcome.ended - outcome.started : 0;
        // The tag is left open here; each status below has to close it in its own way.
        cases += "    <testcase classname=\"" + suite + "\" name=\"" + xml(name) + "\" time=\"" +
                 seconds(took, hz) + "\"";
        switch (outcome.status) {
        case Outcome::Status::passed:
            cases += "/>\n";
            break;
        case Outcome::Status::failed:
            ++failures;
            cases += ">\n      <failure message=\"" + xml(outcome.message) + "\">" + xml(outcome.message) +
                     "</failure>\n    </testcase>\n";
            break;
        case Outcome::Status::not_run:
            // Skipped cases are in tests as well, so the passed ones are tests less failures less
            // skipped.
            ++skipped;
            cases += ">\n      <skipped message=\"not finished: the script ended at an earlier failure\"/>\n "
                     "   </testcase>\n";
            break;
        }
    }
    std::string properties;
    // With no resets the element is left out altogether.
    if (!resets.empty()) {
        properties = "    <properties>\n";
        for (const std::string& cause : resets) {
            properties.append(R"(      <property name="reset" value=")").append(xml(cause)).append("\"/>\n");
        }
        properties += "    </properties>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"" + suite +
           "\" tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
           R"(" errors="0" skipped=")" + std::to_string(skipped) + "\" time=\"" + seconds(last, hz) +
           "\" file=\"" + xml(printable(script.file)) + "\">\n" + properties + cases +
           "  </testsuite>\n</testsuites>\n";
}

bool write_junit_report(const std::string& file, const Runner& runner, std::uint64_t hz,
                        const std::vector<std::string>& resets)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << junit_report(runner, hz, resets);
    // Closing flushes what is still buffered, so it comes before the check: a write that fails
    // only then still returns false, as does a file that could not be opened.
    out.close();
    return !out.fail();
}

} // namespace emu::script
