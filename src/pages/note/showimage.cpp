/*
 * Shows one decoded image stretched over a fixed-size widget and takes a single local file dropped
 * on it. Loading and releasing change the held image and schedule a repaint; the paint handler
 * then draws the image or, when it is null, an empty sunken frame. A drop emits the path as a
 * signal and loads nothing here, so a connected slot has to do that.
 */
#include "showimage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

QString DroppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    const QString path = urls.front().toLocalFile();
    // Folders are turned away but existence is not tested, so the receiver must still expect that
    // the file cannot be read.
    return QFileInfo(path).isDir() ? QString() : path;
}

CShowImage::CShowImage(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CShowImage::~CShowImage() = default;

QSize CShowImage::sizeHint() const { return {138, 102}; }

bool CShowImage::Load(const QByteArray& bytes) {
    Release();
    QImage decoded;
    const bool ok = !bytes.isEmpty() && decoded.loadFromData(bytes);
    if (ok) picture_ = std::move(decoded);
    update();
    return ok;
}

void CShowImage::Release() {
    if (picture_.isNull()) return;
    picture_ = QImage();
    update();
}

void CShowImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    if (!picture_.isNull()) {
        // The whole picture fills the frame; its proportions give way to the frame's.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, picture_);
        return;
    }
    painter.fillRect(area, palette().color(QPalette::Button));
    const int right = area.width() - 1;
    const int bottom = area.height() - 1;
    painter.setPen(QColor(128, 128, 128));
    // The grey lines stop one pixel short of the far corners, which belong to the white edges; at
    // 138 by 102 the white lines meet at (137, 101).
    painter.drawLine(0, 0, right - 1, 0);
    painter.drawLine(0, 0, 0, bottom - 1);
    painter.setPen(Qt::white);
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
}

void CShowImage::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CShowImage::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    emit fileDropped(path);
}
