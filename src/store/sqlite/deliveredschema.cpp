#include "deliveredschema.h"

#include <QFile>

// In a static library the resource must be registered by hand, outside any namespace.
static void InitSchemaResource() { Q_INIT_RESOURCE(schema); }

std::string DeliveredSchema() {
    InitSchemaResource();
    QFile file(QStringLiteral(":/schema.sql"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}
