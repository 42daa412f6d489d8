// The picture frame of the note page: draws the held picture stretched to the frame, or an empty
// sunken frame, and takes picture files dropped on it.
#pragma once

#include <QImage>
#include <QWidget>

class QMimeData;

// The one local file (not a folder) a drag or the clipboard carries, or "" when it carries
// anything else.
QString DroppedFile(const QMimeData* mime);

class CShowImage : public QWidget {
    Q_OBJECT
public:
    explicit CShowImage(QWidget* parent = nullptr);
    ~CShowImage() override;

    // Releases the current picture and decodes `bytes`; false (and no picture) when they are not
    // a picture the decoder understands. Repaints either way.
    bool Load(const QByteArray& bytes);
    // Forgets the decoded picture.
    void Release();
    bool hasPicture() const { return !picture_.isNull(); }

    QSize sizeHint() const override;

signals:
    // A single local file was dropped on the frame.
    void fileDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage picture_;
};
