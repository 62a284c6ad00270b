#include "SiteModel.h"

namespace quorvane {

const SiteLine *Site::lineNamed(const QString &name) const
{
    for (const SiteLine &line : lines) {
        if (line.name == name)
            return &line;
    }
    return nullptr;
}

} // namespace quorvane
