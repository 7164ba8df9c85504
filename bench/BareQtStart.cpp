// A Qt Widgets program that does nothing but start: the application object
// (display connection, platform plugin, theme), then a touch of the file it
// is given, and exit. bench/wayland-shortcut-benchmark.sh runs it from a
// GNOME shortcut beside `touch` and the app's own commands, to show what a
// start of the toolkit alone costs on the same session.
//   BareQtStart [FILE]

#include <QtWidgets/QApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1) {
        const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        ::futimens(fd, nullptr);
        ::close(fd);
    }
    return 0;
}
