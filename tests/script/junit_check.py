"""Runs efr32emu with a script that passes, fails and never gets to its
end, and reads the JUnit report back with an XML parser: one test case per
expect and reject, the failure with its line, the rest skipped."""
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

emulator, image, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
script = os.path.join(work, "report.script")
report = os.path.join(work, "report.xml")
with open(script, "w") as f:
    f.write('expect "Enter string: "\n'       # 1 passes
            'reject "<&>"\n'                   # 2 holds until the failure
            'send "hi\\r"\n'
            'expect "String length = 3"\n'    # 4 fails
            'expect "never reached"\n')       # 5 skipped
if os.path.exists(report):
    os.remove(report)
run = subprocess.run([emulator, "--ram-fill", "0", "--script", script, "--junit", report, image],
                     capture_output=True, text=True, timeout=60)
failures = []
def check(cond, what):
    if not cond:
        failures.append(what)

check(run.returncode == 1, f"exit status {run.returncode}, not 1")
root = ET.parse(report).getroot()
suites = root.findall("testsuite")
check(root.tag == "testsuites" and len(suites) == 1, "one testsuite in testsuites")
suite = suites[0]
check(suite.get("name") == "report", f"suite name {suite.get('name')}")
check((suite.get("tests"), suite.get("failures"), suite.get("skipped")) == ("4", "1", "1"),
      f"counts {suite.attrib}")
cases = suite.findall("testcase")
names = [c.get("name") for c in cases]
check(names == ['line 1: expect "Enter string: "', 'line 2: reject "<&>"',
                'line 4: expect "String length = 3"', 'line 5: expect "never reached"'], f"names {names}")
outcomes = [[child.tag for child in c] for c in cases]
check(outcomes == [[], [], ["failure"], ["skipped"]], f"outcomes {outcomes}")
failure = cases[2].find("failure")
message = f'{script}:4: expected "String length = 3" within 1000 ms; the output ended with '
check(failure is not None and failure.get("message", "").startswith(message), f"message {failure.attrib}")
check(failure is not None and failure.get("message") in run.stderr, "the message is the one on stderr")
check(abs(float(cases[2].get("time")) - 1.0) < 0.01, f"the failed expect took {cases[2].get('time')} s")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
