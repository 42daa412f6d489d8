// velumark-installfiles FOLDER: writes what an installation puts under share/ into FOLDER/share:
// the system-wide desktop entry, Dolphin service menu and Nemo action (the same texts as the
// per-user files of the integration repair) and the icon in the hicolor theme's sizes.
#include <QBuffer>
#include <QImage>
#include <iostream>

#include "shell.h"
#include "shellintegration.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velumark-installfiles FOLDER\n";
        return 2;
    }
    const QString share = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/share");
    std::vector<IntegrationFile> files = InstalledMenuFiles(share, QStringLiteral("velumark"));

    const QImage icon = QImage::fromData(ProgramIcon());
    if (icon.isNull()) {
        std::cerr << "the program icon cannot be read\n";
        return 1;
    }
    // Down from the drawn 64x64 only: larger sizes would be blurred copies.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QImage scaled =
            size == icon.width() ? icon : icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!scaled.save(&buffer, "PNG")) return 1;
        files.push_back({QStringLiteral("%1/icons/hicolor/%2x%2/apps/velumark.png").arg(share).arg(size), png, false});
    }
    QString failed;
    if (!WriteIntegrationFiles(files, failed)) {
        std::cerr << "cannot write " << failed.toStdString() << "\n";
        return 1;
    }
    return 0;
}
