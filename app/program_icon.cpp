#include "app/program_icon.h"

// The resources are in a static library; nothing would pull them into the program
// without this.
static void InitProgramResources()
{
    Q_INIT_RESOURCE(quillmark);
}

QIcon LoadProgramIcon()
{
    InitProgramResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/quillmark-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/quillmark-16.png"), QSize(16, 16));
    return icon;
}
