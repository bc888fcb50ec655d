/*
 * Loads SVG files from the Qt resources and paints them into transparent pixmaps, recolouring a
 * symbol by text replacement before painting.
 */
#include "Lumeno/Symbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace lumeno::Symbols {

namespace {

QPixmap render(const QByteArray& svg, int size, qreal pixelRatio)
{
    QSvgRenderer renderer(svg);
    // The physical size is the logical size times the ratio, e.g. 16 at ratio 2 gives 32 by 32;
    // setting the ratio afterwards makes it count as 16 again. An unreadable or invalid SVG leaves
    // the pixmap transparent.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

QByteArray resource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QPixmap pixmap(const char* name, int size, const QColor& color, qreal pixelRatio)
{
    QByteArray svg = resource(QStringLiteral(":/symbols/%1.svg").arg(QLatin1String(name)));
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return render(svg, size, pixelRatio);
}

QIcon appIcon()
{
    const QByteArray svg = resource(QStringLiteral(":/icons/io.github.lumeno.Lumeno.svg"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(render(svg, size, 1.0));
    return icon;
}

} // namespace lumeno::Symbols
