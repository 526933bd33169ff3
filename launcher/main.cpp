// The update program: checks for a newer release of Quadrel, applies it, and starts qrl.
#include "constants.h"
#include "desktop_host.h"
#include "update_flow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(organizationName);
    QApplication::setApplicationName(applicationName);
    DesktopHost host;
    UpdateFlow flow(&host, QDir::currentPath());
    flow.run(QApplication::arguments().mid(1));
    return 0;
}
