#include "platform/system.h"
#include "services/detail/download_impl.h"
#include "services/library_files.h"
#include "services/local_db.h"

#include <algorithm>

namespace zg::services {
namespace fs = std::filesystem;

std::vector<fs::path> DownloadManager::Impl::libraryRoots() const {
    std::vector<fs::path> roots{libraryRoot()};
    for (const auto& record : db.installs()) roots.push_back(record.install_dir.parent_path());
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

void DownloadManager::Impl::runHousekeeping() {
    bool unfinished = false;
    {
        std::lock_guard lock(mutex);
        for (const auto& job : jobs)
            if (!isFinished(job->snapshot.state)) unfinished = true;
    }
    for (const auto& root : libraryRoots()) {
        const fs::path meta = libraryMetaDir(root);
        std::error_code ec;
        const fs::path journals = meta / "journal";
        if (fs::is_directory(journals, ec)) {
            std::vector<fs::path> files;
            for (fs::directory_iterator it(journals, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().extension() == ".json") files.push_back(it->path());
            for (const auto& file : files) recoverJournal(file);
        }
        fs::remove_all(meta / "staging", ec);
        fs::remove_all(meta / "trash", ec);
        if (!unfinished) fs::remove_all(meta / "chunks", ec);
    }
}

} // namespace zg::services
