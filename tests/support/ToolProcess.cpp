/*
 * Runs a command-line tool to its end and reports its exit code. Captured output passes through a
 * temporary file instead of a pipe, so a tool that writes a lot cannot stall on a full pipe while
 * the caller waits for it to exit.
 */
#include "ToolProcess.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test {

int runTool(const QString& program, const QStringList& arguments, const QString& outputPath)
{
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    // These pointers lead into the buffers of `words`, which must stay alive and unchanged until
    // the spawn returns.
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = outputPath.toLocal8Bit();
    // Without a path the child inherits the caller's standard output.
    if (!output.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so any nonzero value means failure.
    if (spawned != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<QByteArray> runToolOutput(const QString& program, const QStringList& arguments)
{
    // The file has a name only once opened, so open() must come before fileName().
    QTemporaryFile output;
    if (!output.open() || runTool(program, arguments, output.fileName()) != 0)
        return std::nullopt;
    // The child wrote through its own descriptor; read from the start.
    output.seek(0);
    return output.readAll();
}

} // namespace vesk::test
