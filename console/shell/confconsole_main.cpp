// confconsole: the console program.
#include <QApplication>

#include <string>
#include <vector>

#include "console/panes/pane_factories.h"
#include "console/shell/console_app.h"

int main(int argc, char** argv) {
    // The page dialog's browser shares its drawing contexts with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    console::CConsoleApp console(std::move(arguments), console::MakePaneFactories());
    if (!console.InitInstance()) return 1;
    return QApplication::exec();
}
