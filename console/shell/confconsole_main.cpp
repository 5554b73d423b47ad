// confconsole: the console program.
#include <QApplication>

#include <string>
#include <vector>

#include "console/shell/console_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    console::CConsoleApp console(std::move(arguments));
    if (!console.InitInstance()) return 1;
    return QApplication::exec();
}
