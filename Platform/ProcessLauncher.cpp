#include "Platform/ProcessLauncher.h"

#include <QtCore/QProcess>
#include <QtCore/QStringList>

namespace kivo {

namespace {

class QtProcessLauncher final : public ProcessLauncher {
public:
    void startDetached(const std::string& application, const std::string& program,
        const std::vector<std::string>& arguments) override
    {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        if (!QProcess::startDetached(QString::fromStdString(program), list))
            throw ProcessLaunchError(application);
    }
};

}

ProcessLauncher& ProcessLauncher::system()
{
    static QtProcessLauncher launcher;
    return launcher;
}

}
