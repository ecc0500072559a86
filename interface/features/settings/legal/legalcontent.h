#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kelvo {

// The text of one legal document ("privacy" or "terms") for the legal page:
// requested from the asset bundle when the document is set and on load(),
// then rendered into paragraphs. A newer request replaces a pending one.
class LegalContent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString title READ title NOTIFY documentChanged)
    Q_PROPERTY(QString assetPath READ assetPath NOTIFY documentChanged)
    Q_PROPERTY(Status status READ status NOTIFY contentChanged)
    Q_PROPERTY(QVariantList paragraphs READ paragraphs NOTIFY contentChanged)

public:
    enum Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit LegalContent(QObject *parent = nullptr);

    QString document() const { return m_document; }
    void setDocument(const QString &document);
    QString title() const;
    QString assetPath() const;
    Status status() const { return m_status; }
    // Each paragraph as {text, style} with style "headline", "title" or "body".
    QVariantList paragraphs() const { return m_paragraphs; }

    Q_INVOKABLE void load();

signals:
    void documentChanged();
    void contentChanged();

private:
    void finish(int request);

    QString m_document;
    Status m_status = Loading;
    QVariantList m_paragraphs;
    int m_request = 0;
};

} // namespace kelvo
