#include "ExceptionApplication.h"
#include "TerminationSignals.h"
#include "loadmain.h"

#include <memory>

int main(int argc, char **argv) {
    platform::ExceptionApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Zandrel Inc."));
    try {
        // Made before the window, so that it is gone only after the window has closed the port
        // and stored the settings: until then further signals wait.
        platform::TerminationSignals terminationSignals(MainOnTerminationSignal);
        auto window = std::make_unique<TMainForm>();
        window->show();
        QApplication::exec();
    } catch (...) {
        platform::ExceptionApplication::ShowException(std::current_exception());
    }
    return 0;
}
