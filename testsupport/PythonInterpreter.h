#pragma once

#include <QString>

namespace kivo::test {

// The Python that "python3" names on PATH, as the interpreter's own file,
// asked once per process (sys.executable) and used for every later start. A
// version manager's "python3" on PATH (pyenv's shim) is a shell script that
// runs a dozen more scripts before Python itself: started by name, each of the
// tests' hundreds of Python helpers (boto3 checks, moto, JSON readers) cost
// several times the CPU of the helper's own work. Plain "python3" when the
// question cannot be answered, so the caller's usual "not found" message
// still comes.
const QString& pythonInterpreter();

}
