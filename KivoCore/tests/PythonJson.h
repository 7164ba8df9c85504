#pragma once

#include "testsupport/HelperProcess.h"
#include "testsupport/PythonInterpreter.h"
#include "testsupport/TemporaryFolder.h"

#include <QtCore/QStringList>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace kivo::test {

// Reads JSON bytes with Python's json module (a reader that is not ours) and
// prints `expression` over the parsed document `d`; returns what it printed
// without the final newline, or "python failed: ..." when it could not.
inline std::string pythonReads(const std::string& bytes, const std::string& expression)
{
    TemporaryFolder folder;
    auto path = folder.write("document.json", bytes);
    std::string script = "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\nprint(" + expression + ")";
    HelperRun run = runHelperProcess(pythonInterpreter(), { "-c", QString::fromStdString(script), QString::fromStdString(path.string()) });
    if (!run.succeeded)
        return "python failed: " + run.error;
    if (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return run.output;
}

inline std::string pythonReads(const std::vector<std::uint8_t>& bytes, const std::string& expression)
{
    return pythonReads(std::string(bytes.begin(), bytes.end()), expression);
}

}
