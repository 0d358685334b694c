// kem-rds-ctl run as a process for a test, as a playout system or a timer runs it: its standard
// streams in files of the test's folder, its environment changed as the test says.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "emulator_process.h"
#include "temp_dir.h"

namespace kem::test {

// kem-rds-ctl started with `arguments`, the environment changed by `environment`, standard
// input from `input`.
class CtlProcess : public ChildProcess {
public:
    CtlProcess(const std::string& folder, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const std::string& input)
        : ChildProcess(folder, "ctl", command(arguments), environment, input) {}

    Finished finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return ChildProcess::finish(timeout);
    }

private:
    static std::vector<std::string> command(const std::vector<std::string>& arguments) {
        std::vector<std::string> all{KEM_CTL_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
};

// A settings file whose encoder is on `port`, with PI C201, three alternative frequencies and
// the output text `text`.
inline void writeCtlSettings(const std::string& path, const std::string& port,
                             const std::string& text = "Stored") {
    writeFile(path, "[Strings]\n1=\"" + port + "\"\n3=\"C201\"\n4=\"" + text +
                        "\"\n[Numbers]\n1=1\n8=10\n9=876\n10=1015\n11=224\n"
                        "13=3\n14=8\n15=0\n");
}

// The environment that points kem-rds-ctl at `settingsPath` under `locale`.
inline std::map<std::string, std::string> ctlEnvironment(const std::string& settingsPath,
                                                         const std::string& locale = "C.UTF-8") {
    return {{"RDS_DLL_INI", settingsPath}, {"LC_ALL", locale}, {"LANG", locale}};
}

// The output texts the emulator has been sent, in order.
inline std::vector<std::string> textsSent(const EmulatorProcess& emulator) {
    std::vector<std::string> texts;
    for (const std::string& line : emulator.logLines()) {
        // "<stamp> TEXT len=N "<text>""
        if (const auto at = line.find(" TEXT len="); at != std::string::npos)
            texts.push_back(line.substr(line.find(' ', at + 6) + 1));
    }
    return texts;
}

}  // namespace kem::test
