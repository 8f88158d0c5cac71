#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A USB stick for a test: an image file formatted as exFAT or FAT and mounted through the FUSE
// driver Debian has for it (exfat-fuse on a loop device, fusefat on the file). Everything is
// undone however the test ends: the mount lives in the test's own mount namespace (so it ends
// with the process even after a crash), the driver runs in the foreground and dies with the
// test, and the loop device detaches itself once the driver lets go of it.
class FuseDisk {
public:
    enum class Kind { ExFat, Fat };

    // Call first thing in main(), before any thread exists: the namespace cannot be entered later.
    static void enterOwnMountNamespace()
    {
        ownNamespace() = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0;
    }

    FuseDisk() = default;
    FuseDisk(const FuseDisk &) = delete;
    FuseDisk &operator=(const FuseDisk &) = delete;
    ~FuseDisk() { stop(); }

    // Makes and mounts the disk below `work` (a folder on the local disk). Empty on success;
    // otherwise why the disk cannot be had here, for the test to skip with.
    QString start(Kind kind, const QString &work)
    {
        if (::geteuid() != 0)
            return QStringLiteral("mounting a disk image needs root");
        if (!ownNamespace())
            return QStringLiteral("no mount namespace of the test's own (unshare: not permitted here)");
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("no /dev/fuse: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QString mkfs = tool(kind == Kind::ExFat ? "mkfs.exfat" : "mkfs.vfat");
        const QString driver = tool(kind == Kind::ExFat ? "mount.exfat-fuse" : "fusefat");
        if (mkfs.isEmpty() || driver.isEmpty())
            return kind == Kind::ExFat ? QStringLiteral("exfatprogs and exfat-fuse are not installed")
                                       : QStringLiteral("dosfstools and fusefat are not installed");
        if (!makePrivate(work))
            return QStringLiteral("the mounts below %1 cannot be made private").arg(work);

        m_image = work + QStringLiteral("/stick.img");
        m_mountPoint = work + QStringLiteral("/stick");
        QFile image(m_image);
        if (!QDir().mkpath(m_mountPoint) || !image.open(QIODevice::WriteOnly) || !image.resize(96 << 20))
            return QStringLiteral("cannot make the disk image in %1").arg(work);
        image.close();
        QProcess format;
        format.start(mkfs, {m_image});
        if (!format.waitForFinished(60000) || format.exitStatus() != QProcess::NormalExit || format.exitCode() != 0)
            return QStringLiteral("%1 failed: %2").arg(mkfs, QString::fromLocal8Bit(format.readAllStandardError()));

        QByteArray device = QFile::encodeName(m_image);
        int loop = -1;
        if (kind == Kind::ExFat) {
            const QString err = attachLoop(device, loop);
            if (!err.isEmpty())
                return err;
        }
        const QByteArray program = QFile::encodeName(driver);
        const QByteArray point = QFile::encodeName(m_mountPoint);
        const QByteArray log = QFile::encodeName(work + QStringLiteral("/driver.log"));
        // exfat-fuse stays in the foreground only with its debug switch; its output goes to a file.
        const char *exfatArguments[] = {program.constData(), "-d", device.constData(), point.constData(), nullptr};
        const char *fatArguments[] = {program.constData(), "-f", "-o", "rw+", device.constData(), point.constData(),
                                      nullptr};
        const char *const *argv = kind == Kind::ExFat ? exfatArguments : fatArguments;
        std::fflush(nullptr);
        m_driver = ::fork();
        if (m_driver == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execv(argv[0], const_cast<char *const *>(argv));
            ::_exit(127);
        }
        const bool mounted = waitForMount();
        if (loop >= 0)
            ::close(loop);
        if (!mounted) {
            stop();
            QFile driverLog(QString::fromLocal8Bit(log));
            driverLog.open(QIODevice::ReadOnly);
            return QStringLiteral("%1 did not mount the image: %2")
                .arg(driver, QString::fromLocal8Bit(driverLog.read(2000)).trimmed());
        }
        return {};
    }

    QString path() const { return m_mountPoint; }

    // Unmounts and ends the driver; the image stays for the caller's folder to remove.
    void stop()
    {
        if (m_driver <= 0)
            return;
        const QByteArray point = QFile::encodeName(m_mountPoint);
        if (isMounted() && ::umount2(point.constData(), 0) != 0)
            (void)::umount2(point.constData(), MNT_DETACH);
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        while (::waitpid(m_driver, &status, WNOHANG) == 0) {
            if (waited.elapsed() > 10000) {
                ::kill(m_driver, SIGKILL);
                ::waitpid(m_driver, &status, 0);
                break;
            }
            QThread::msleep(20);
        }
        m_driver = -1;
    }

private:
    static bool &ownNamespace()
    {
        static bool own = false;
        return own;
    }

    static QString tool(const char *name)
    {
        return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                               QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    }

    // The mount that holds `folder` (the nearest mount point above it) stops sharing mounts
    // with the rest of the system, so nothing mounted below it is seen, or left, outside.
    static bool makePrivate(const QString &folder)
    {
        for (QString at = QFileInfo(folder).absoluteFilePath();; at = QFileInfo(at).path()) {
            if (::mount(nullptr, QFile::encodeName(at).constData(), nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                return true;
            if (errno != EINVAL || at == u'/')
                return false;
        }
    }

    static QString attachLoop(QByteArray &device, int &loop)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0)
            return QStringLiteral("no loop devices: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        ::close(control);
        if (number < 0)
            return QStringLiteral("no free loop device: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QByteArray loopPath = "/dev/loop" + QByteArray::number(number);
        const int backing = ::open(device.constData(), O_RDWR | O_CLOEXEC);
        loop = ::open(loopPath.constData(), O_RDWR | O_CLOEXEC);
        if (backing < 0 || loop < 0) {
            const QString why = QStringLiteral("cannot open %1: %2")
                                    .arg(QString::fromLatin1(loopPath), QString::fromLocal8Bit(std::strerror(errno)));
            if (backing >= 0)
                ::close(backing);
            if (loop >= 0)
                ::close(loop);
            loop = -1;
            return why;
        }
        // Detached by the kernel once the last user closes it: the driver, however it ends.
        loop_config config {};
        config.fd = unsigned(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        int rc = ::ioctl(loop, LOOP_CONFIGURE, &config);
        if (rc != 0 && errno == EINVAL) {
            rc = ::ioctl(loop, LOOP_SET_FD, backing);
            loop_info64 info {};
            if (rc == 0 && ::ioctl(loop, LOOP_GET_STATUS64, &info) == 0) {
                info.lo_flags |= LO_FLAGS_AUTOCLEAR;
                rc = ::ioctl(loop, LOOP_SET_STATUS64, &info);
            }
        }
        const int err = errno;
        ::close(backing);
        if (rc != 0) {
            ::close(loop);
            loop = -1;
            return QStringLiteral("cannot attach %1: %2")
                .arg(QString::fromLatin1(loopPath), QString::fromLocal8Bit(std::strerror(err)));
        }
        device = loopPath;
        return {};
    }

    bool isMounted() const
    {
        struct stat point {};
        struct stat parent {};
        const QByteArray at = QFile::encodeName(m_mountPoint);
        const QByteArray above = QFile::encodeName(QFileInfo(m_mountPoint).path());
        return ::stat(at.constData(), &point) == 0 && ::stat(above.constData(), &parent) == 0
               && point.st_dev != parent.st_dev;
    }

    bool waitForMount()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (isMounted())
                return true;
            int status = 0;
            if (::waitpid(m_driver, &status, WNOHANG) == m_driver) {
                m_driver = -1;
                return false;
            }
            QThread::msleep(50);
        }
        return false;
    }

    QString m_image;
    QString m_mountPoint;
    pid_t m_driver = -1;
};
