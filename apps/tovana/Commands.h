#pragma once

// Each subcommand takes its own argv, argv[0] being the subcommand's name, and
// returns the process exit code: 0 on success, 1 on a failure, 2 on a usage error.
int runTimelineCommand(int argc, char** argv);
int runTreeCommand(int argc, char** argv);
int runLayoutCommand(int argc, char** argv);
int runRenderCommand(int argc, char** argv);
int runTapCommand(int argc, char** argv);
int runHostCommand(int argc, char** argv);
int runPreviewCommand(int argc, char** argv);
int runStatusCommand(int argc, char** argv);
int runDesktopCommand(int argc, char** argv);
