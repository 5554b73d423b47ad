#include "plugins/filexfer/manager/node_icons.h"

#include <QFileIconProvider>
#include <QHash>

#include "plugins/filexfer/manager/model/dir_node.h"

namespace ftx {

QIcon NodeIcon(CDir& node) {
    static QHash<QString, QIcon> cache;  // GUI thread only
    const QString key = node.GetIconName() + '|' + node.GetGenericIconName() + (node.IsFolder() ? "|d" : "|f");
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    QIcon icon = QIcon::fromTheme(node.GetIconName());
    if (icon.isNull()) icon = QIcon::fromTheme(node.GetGenericIconName());
    if (icon.isNull()) {
        static const QFileIconProvider provider;
        icon = provider.icon(node.IsFolder() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    cache.insert(key, icon);
    return icon;
}

}  // namespace ftx
