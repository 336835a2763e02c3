/*
 * QuomC: drive a Scribbler robot with the Vimbo board from C.
 *
 * Conventions
 * -----------
 * - One link per process. rConnect() (or rSetConnection() with a descriptor you opened
 *   yourself) makes the link; every other robot operation talks over the descriptor held
 *   in socket_num, and rDisconnect() closes it. A second rConnect() leaves the first link
 *   open: socket_num then holds the new one, and the old descriptor stays open until the
 *   program closes it with close() or ends.
 * - One process per link. Only one process may use a link: a child made with fork() that
 *   goes on using its parent's link mixes its bytes with the parent's on the way to the
 *   robot, and both get garbled answers. A child that talks to the robot connects itself
 *   after the parent has disconnected.
 * - One thread at a time. The library starts no threads; a command, its echo and its reply
 *   must not be interleaved with another command. The one lock it takes guards its record of
 *   the viewer processes that rDisplayPicture() leaves running.
 * - Errors. Robot operations return no error codes. A broken link (a failed write, the
 *   robot gone, a read error) prints a message on standard error and ends the process
 *   with exit status 1, and so does a failed rConnect(). The only error results are -1
 *   from the ...Txt operations for a sensor name they do not know (or a sample count
 *   below 1 where an average is taken), NULL from read_JPEG_file(), and NULL from
 *   rGetName() when memory runs out.
 * - Messages. Progress lines ("setting scribbler forward", the greeting) go to standard
 *   output, error messages to standard error.
 * - Ownership. The text returned by rGetName() and the buffer returned by read_JPEG_file()
 *   are allocated with malloc() and the caller releases them with free(). The text returned
 *   by rGetForwardness() is constant and is never released. A Picture is passed and
 *   returned by value and belongs to whoever holds it (it is about 147 KB: keep large
 *   numbers of them off the stack).
 * - Units. Times and durations are in seconds (doubles), frequencies in Hz, wheel speeds
 *   from -1.0 (full reverse) to 1.0 (full forward).
 * - Signals. A blocking read, write or sleep that a signal interrupts is resumed, so a signal
 *   handler in the client does not cut a command short. A reader that has gone (the robot, a
 *   viewer, a pipe's reader) makes the write fail with a message; it never raises SIGPIPE in
 *   the client.
 * - Waiting. A read from the robot that gets no byte for 10 s, beyond the time the command
 *   itself takes (a beep's or tone's duration), ends the process: "Error in receiving from the
 *   robot: no answer for 10 s", status 1. A write that cannot go on for 10 s ends it the same
 *   way, with the sending message. A whole exchange (a command with its echo, state block and
 *   reply; one rSend or rReceive) also has a deadline: the 10 s, plus the command's own
 *   duration, plus the time its bytes, both ways, take on a 1200-baud line (about 7 minutes for a
 *   picture). A robot that keeps dripping bytes just inside the timeout ends the process there:
 *   "Error in receiving from the robot: the robot answers too slowly". This holds on a socket,
 *   and on any descriptor that is non-blocking (rConnect opens devices so); a blocking descriptor
 *   that is not a socket, handed in by the client, waits as long as it takes.
 * - The one setting: the environment variable QUOMC_TIMEOUT=SECONDS changes the 10 s, and 0
 *   waits forever, without the exchange's deadline either. It is read once, when the link is
 *   first used. A value that is not a number of 0 or more gets one warning line on standard
 *   error, and the 10 s hold.
 * - NULL arguments. A NULL text or array is refused as the operation refuses a wrong one (a
 *   message on standard error, nothing sent), or ends the process where the operation's own
 *   failures do (rConnect, rSend, rReceive, rSavePicture). No C++ exception ever leaves the
 *   library: an unexpected one ends the process with a message naming the operation.
 * - A program that must not stop (one that reconnects, a dashboard, a binding for another
 *   language) or that drives several robots uses the robot handles of <quomc/robot.h> instead:
 *   every failure there is a returned code, and nothing ends the process.
 * - What comes with this header: <stdio.h> and libjpeg's <jpeglib.h>, with all of its macros
 *   and types, and the globals socket_num, robot and mode; choose your own names so as not to
 *   clash with them.
 */
#ifndef QUOMC_H
#define QUOMC_H

#include <stdio.h>

/* The version of this header and of the library built with it. */
#define QUOMC_VERSION_MAJOR 0
#define QUOMC_VERSION_MINOR 1
#define QUOMC_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

#include <jpeglib.h>

#include "quomc/picture.h" /* Pixel and Picture */

/**
 * Descriptor of the open robot link; 0 before the first connection. A client may store a
 * descriptor here itself: one other than 0 is then the link, used as it is. (Storing 0 cannot
 * be told from no link at all: hand in descriptor 0 with rSetConnection(0).)
 */
extern int socket_num;
/** Free for the client's own use; the library never reads or writes it. */
extern int robot;
/** Free for the client's own use; the library never reads or writes it. */
extern int mode;

/* ---- The link ------------------------------------------------------------------------ */

/**
 * Sends length bytes of data over the link in one write. With echo non-zero, reads the
 * robot's echo of the same length and reports every byte that differs on standard error
 * ("Bluetooth communication error of byte N for command C"; the two wheel bytes of the
 * motor command are not checked). With drain non-zero, then reads and discards the robot's
 * 11-byte state block. A failed write, a short one on a blocking descriptor, or one that
 * cannot go on for the timeout ends the process with status 1 (a partial write on a socket or a
 * non-blocking descriptor is continued). Before any link was made it ends the process with
 * "Error in sending command over Bluetooth" and "not connected: call rConnect first"; after
 * rDisconnect with "Bad file descriptor", and nothing is written to whatever file has taken that
 * descriptor number since. NULL data with a length above 0 ends the process the same way.
 */
void rSend(const void *data, int length, int echo, int drain);

/**
 * Reads exactly count bytes from the link into buffer, each waited for at most the timeout
 * (see Waiting above). The end of the link, a read error, the timeout, no link or a closed one
 * end the process with status 1.
 */
void rReceive(void *buffer, int count);

/**
 * Makes descriptor the robot link (stored in socket_num), as it is: its flags are not changed.
 * Nothing is sent. A blocking descriptor that is not a socket gets no timeout.
 */
void rSetConnection(int descriptor);

/**
 * Closes the robot link. socket_num keeps the old number. Calling it again, or before any link
 * was made, closes nothing.
 */
void rDisconnect(void);

/**
 * Opens the link and greets the robot. name is one of:
 * - a device path (anything containing '/'), for example "/dev/rfcomm0". It is opened
 *   non-blocking and without changing its settings, so a real serial device must already be set
 *   raw at the robot's speed. Before one byte is written, "error opening communication channel
 *   NAME" ends the process, with the reason on the next line, for a path that cannot be opened
 *   (a hint about the dialout group for "Permission denied"), for anything but a character
 *   device or a socket ("NAME is a regular file, not a serial device"), for a terminal whose
 *   settings change the bytes passing through ("... set it raw first: stty -F NAME raw -echo"),
 *   and for a device that another program holds through this library ("NAME is in use by another
 *   program", also for a robot handle of this program holding it; calling rConnect again for
 *   the device that an earlier rConnect holds shares that link's lock, and the device stays
 *   locked while either link is open). A device that cannot be locked for another reason
 *   (ENOLCK, "No locks available", on some network filesystems) gets one warning line on
 *   standard error, "NAME cannot be locked (REASON): another program could use it at the same
 *   time", and the connection goes on;
 * - a Bluetooth address, for example "00:1E:19:01:0B:81" (anything with two colons or
 *   more; trailing white space is ignored); the link is an RFCOMM socket on channel 1;
 * - the board's serial number: six digits ("123456", "ZAKT-123456") or four hexadecimal
 *   digits ("0B81", "Vimbo 0b81"); it prints "Using Bluetooth to find connection address
 *   for NAME", then searches the Bluetooth neighbourhood for the first device whose name
 *   contains the digits, letter case as given (this takes about 10 s).
 * Descriptors it opens are close-on-exec: programs the client starts never hold the link.
 * The greeting plays five short beeps, prints "Hello, I'm NAME" and
 * "     Connection established to ARG", and sets the robot scribbler-forward.
 * Returns the descriptor now in socket_num. Every failure ends the process with status 1;
 * NULL prints "error opening communication channel (null)".
 */
int rConnect(const char *name);

/* ---- Speaker, name and forwardness -------------------------------------------------- */

/**
 * Beeps for duration seconds (truncated to whole milliseconds) at frequency Hz. The robot takes
 * 0 to 65.535 s and 0 to 65535 Hz, as 16-bit fields; nothing is refused here, and a value
 * outside keeps only its low 16 bits: 70 s plays for 4.464 s (70000 - 65536 ms), -1 s for
 * 64.536 s, -0.001 s for 65.535 s, and 70000 Hz sounds at 4464 Hz. quomc_beep() of
 * <quomc/robot.h> refuses such values instead.
 */
void rBeep(double duration, int frequency);

/**
 * Plays frequency1 and frequency2 (Hz) together for duration seconds; the fields wrap as in
 * rBeep().
 */
void rBeep2(double duration, int frequency1, int frequency2);

/**
 * Gives the robot a name; only its first 16 characters are kept. NULL prints "rSetName: no name
 * given" on standard error and sends nothing.
 */
void rSetName(const char *name);

/**
 * Returns the robot's name (up to 16 characters) as a new NUL-terminated text of 17 bytes.
 * Release it with free(). NULL only when memory runs out.
 */
char *rGetName(void);

/**
 * Chooses which end of the robot is its front: "scribbler-forward" (the robot body's own
 * front) or "vimbo-forward" (the side of the board), in any letter case. Prints
 * "setting scribbler forward" or "setting vimbo forward". Any other text is refused with a
 * message on standard error and nothing is sent; so is NULL.
 */
void rSetForwardness(const char *direction);

/** Same as rSetForwardness(). */
void rSetForwardnessTxt(const char *direction);

/** Returns "scribbler-forward" or "vimbo-forward" (constant text; do not free). */
const char *rGetForwardness(void);

/* ---- Motion ------------------------------------------------------------------------- */

/**
 * Sets the two wheel motors, each from -1.0 (full reverse) through 0.0 (stop) to 1.0
 * (full forward). Values outside are clamped; NaN counts as 1.0. first goes into the first
 * motor byte, which drives the right wheel, and second into the second, the left wheel. Left
 * and right are as seen facing the way the robot's leading end points in its current
 * forwardness (the body's front when scribbler-forward, the board when vimbo-forward): so
 * rMotors(0.5, -0.5) turns left, like rTurnLeft(), and the left wheel alone driving forward,
 * rMotors(0, 0.5), turns the robot clockwise, seen from above.
 */
void rMotors(double first, double second);

/** Stops both motors gently (rMotors(0, 0)). */
void rStop(void);

/** Stops both motors at once. */
void rHardStop(void);

/**
 * Drives forward at speed (0.0 to 1.0) for time seconds, then stops. A negative time starts
 * the motors and returns at once, leaving them running. NaN time counts as 0; very long
 * times are capped at about 35 minutes. The time counts from the moment the motors command
 * is sent, so that the wheels run for time seconds however long the line takes.
 */
void rForward(double speed, double time);

/** Drives backward at speed for time seconds, then stops; a negative time as rForward(). */
void rBackward(double speed, double time);

/** Turns left on the spot at speed for time seconds, then stops; negative time as rForward(). */
void rTurnLeft(double speed, double time);

/** Turns right on the spot at speed for time seconds, then stops; negative time as rForward(). */
void rTurnRight(double speed, double time);

/**
 * Turns "left" or "right" (any letter case) at speed for time seconds. Any other direction
 * prints an error line on standard output and sends nothing.
 */
void rTurnSpeed(const char *direction, double speed, double time);

/**
 * Drives forward faster than rForward(1.0, ...) can (when scribbler-forward) for time
 * seconds, then stops and sets the forwardness again; a negative time leaves it running.
 */
void rFastForward(double time);

/* ---- Robot-body sensors ------------------------------------------------------------- */

/**
 * Reads the left, center and right light sensors samples times and stores the three
 * averages in values. samples below 1 sends nothing, prints a message on standard error and
 * stores -1 in every element.
 */
void rGetLightsAll(int values[3], int samples);

/**
 * Returns the average of samples readings of the light sensor "left", "center" (or
 * "middle") or "right", any letter case. Returns -1 for another name, and -1 with a message
 * on standard error for samples below 1 (the name is checked first). Nothing is sent then.
 */
int rGetLightTxt(const char *sensor, int samples);

/**
 * Reads both infrared sensors samples times and adds up each sensor's readings (bytes 0-255).
 * A sensor gets 1 when its sum is above samples / 2 (rounded toward zero), else 0: with one
 * sample, 1 for any reading but 0; with several readings of 0 or 1, 1 where most saw something.
 */
void rGetIRAll(int values[2], int samples);

/**
 * Returns 1 or 0 for the infrared sensor "left" or "right" over samples readings; -1 for
 * another name. Each reading counts as a signed byte (-128 to 127); the result is 1 when they
 * add up to at least samples / 2 (rounded toward zero). So with one sample it is 1 for any
 * reading from 0 to 127, and with several readings of 0 or 1 it is 1 when at least half saw
 * something.
 */
int rGetIRTxt(const char *sensor, int samples);

/**
 * Reads both line sensors samples times; each value gets 1 when that sensor's readings, as
 * signed bytes, add up to at least samples / 2 (rounded toward zero), else 0. With one sample it
 * is 1 for any reading from 0 to 127.
 */
void rGetLine(int values[2], int samples);

/**
 * Reads the stall sensor samples times (each reading a signed byte: the robot sends 1 while its
 * wheels turn freely and 0 while they are stalled) and returns 1 when the readings add up to
 * less than samples / 2 (rounded toward zero), else 0: 1 when fewer than half of the readings
 * say free, that is when the robot is stalled. With one sample the half is 0 and no reading
 * adds up to less, so it returns 0 even for a stall: take 2 or more samples.
 */
int rGetStall(int samples);

/* ---- Board sensors and settings ----------------------------------------------------- */

/** Lights the board's front LED when on > 0, else turns it off. */
void rSetLEDFront(int on);

/** Sets the board's back LED: 0.0 (dim) to 1.0 (full); a negative level or NaN turns it off. */
void rSetLEDBack(double level);

/** Sets the power of the board's infrared emitters, 0 to 255 (clamped). */
void rSetIRPower(int power);

/** Returns the battery reading: the board's raw 16-bit value / 20.9813 * 100. */
double rGetBattery(void);

/**
 * Returns the average of samples readings of the obstacle sensor "left", "middle" (or
 * "center") or "right", any letter case. Returns -1 for another name, and -1 with a message
 * on standard error for samples below 1 (the name is checked first).
 */
int rGetObstacleTxt(const char *sensor, int samples);

/**
 * Stores the left, middle and right obstacle averages in values; samples below 1 prints a
 * message on standard error and stores -1 in each.
 */
void rGetObstacleAll(int values[3], int samples);

/**
 * The brightness readings are the obstacle readings of the same sensors with their two bytes
 * taken in the other order (low byte first).
 *
 * Returns the average of samples readings of the brightness "left", "center" or "right"
 * (not "middle"), any letter case. Returns -1 for another name, and -1 with a message on
 * standard error for samples below 1 (the name is checked first).
 */
int rGetBrightTxt(const char *sensor, int samples);

/**
 * Stores the left, center and right brightness averages in values; samples below 1 prints a
 * message on standard error and stores -1 in each.
 */
void rGetBrightAll(int values[3], int samples);

/** Copies the board's 60-byte information text into buffer (no terminator is added). */
void rGetInfo(char *buffer);

/* ---- Pictures ----------------------------------------------------------------------- */

/**
 * Takes a 256 x 192 colour picture with the board's camera. The 49152-byte image takes a
 * moment to arrive over the link; every pixel of the result is set.
 */
Picture rTakePicture(void);

/**
 * Compresses the top-left width x height pixels of pic as a baseline RGB JPEG of the given
 * quality (0-100) into outfile, then closes outfile. height must be 1..192 and width 1..256;
 * otherwise a message goes to standard error, nothing is written and outfile is closed.
 * Writes are resumed after a signal. A write error (a full disk, a pipe whose reader has gone)
 * prints libjpeg's message and ends the process with status 1.
 */
void write_JPEG_file(int height, int width, FILE *outfile, int quality, Picture pic);

/**
 * Decodes the JPEG file at filename into a new buffer of height * width RGB pixels, row
 * after row (3 bytes per pixel), stores the image's size through height and width, and
 * returns the buffer; release it with free(). Returns NULL for a file that cannot be
 * opened ("can't open NAME" on standard error; the sizes are untouched) or decoded
 * (libjpeg's message on standard error; the sizes may already be set), and when memory runs
 * out. Grayscale files come out as gray RGB. An image of more than 64 megapixels (67108864
 * pixels, larger than any camera photo) is refused with a message right after its header is
 * read, before anything is allocated for it; libjpeg's own memory is capped at 640 MB.
 */
unsigned char *read_JPEG_file(const char *filename, int *height, int *width);

/** Copies count bytes of row to destination at *position and advances *position by count. */
void put_scanline_someplace(unsigned char *destination, const unsigned char *row, int count,
                            int *position);

/**
 * libjpeg error exit used by read_JPEG_file(): prints libjpeg's message and makes it return
 * NULL. It only serves read_JPEG_file()'s own decompressor, whose error manager is followed by
 * its jump buffer; do not install it in a decompressor of your own.
 */
void my_error_exit(j_common_ptr cinfo);

/**
 * Saves pic as a 256 x 192 JPEG file of quality 100. The target is opened for writing first,
 * so the system's own rules decide, as for a plain open: a target that this process may not
 * write (a read-only file, a link another user planted in a sticky folder such as /tmp where
 * fs.protected_symlinks is 1) or may not create ends the process with status 1 after "can't
 * open NAME"; a failed write ends it with libjpeg's message. A regular file that the open
 * reached (through a symbolic link, which stays) is replaced whole: the picture goes into a
 * temporary file beside that very file, with its owner, group and mode, which is renamed over
 * it once complete, so a failed write leaves the old picture as it was. Where the new file
 * could not take the old one's owner or group (another user's file), where the folder takes no
 * new file or the rename is refused (a sticky folder), and for an empty file, the file itself
 * is written. Finding the file's folder needs /proc; without it the file is written directly.
 * A new file gets 0666 less the umask and is removed again after a failed write. Other targets
 * (a named pipe, /dev/stdout) are written directly.
 */
void rSavePicture(Picture pic, const char *filename);

/**
 * Loads a JPEG file as a Picture. A smaller image fills the top-left corner, a larger one is
 * cropped to its top-left 256 x 192; pixels not covered, or all of them when the file cannot
 * be read, are black.
 */
Picture rLoadPicture(const char *filename);

/**
 * Shows pic in a window titled title (white space becomes '_') with ImageMagick's "display",
 * the first program of that name on the PATH of the calling process (as execlp() finds it),
 * started as "display -title TITLE" and reading the picture as JPEG on its standard input.
 * duration 0 leaves the window open; a positive duration closes it after its whole seconds
 * and returns then; a negative duration returns at once and closes it after the whole
 * seconds of its magnitude: 2.7 shows it for 2 s, -3.2 for 3 s, 0.5 and -0.5 close it at once.
 * A NaN duration counts as 0; durations above about 35 minutes are capped there. A NULL title
 * counts as "". When "display" cannot be started, or quits before it has read the whole
 * picture, the call prints a message on standard error and returns; the caller goes on. A
 * viewer that ends at once with a failure, as "display" does where there is no X display to
 * open a window on, prints its own message, and the call adds "rDisplayPicture: "display"
 * could not show the picture: it ended with exit status N (is there a display to show it
 * on?)" (or "it was ended by signal N (NAME)"); a positive duration still returns after its
 * whole seconds, the others at once.
 * The viewer and the timer process that closes it are children of the caller; after a
 * positive duration both have been waited for. The viewer must read the whole picture within
 * the shown seconds of a positive duration (at least 1 s), or within 10 s for 0 or a negative
 * one; a viewer that does not, or stops reading, is killed and waited for, and the call prints a
 * message and returns. Children of earlier calls that have ended are waited for on the next
 * call (each by its own pid: the client's other children are left alone), however many there
 * are; a viewer only once its timer has ended. The timer signals the viewer through a pidfd
 * opened for it (Linux 5.3 and later), so it can never hit another process, even where the
 * client reaps the viewer itself (waitpid(-1, ...), SIGCHLD ignored) and its pid goes to a new
 * process. Where pidfds are missing (an older kernel), the timer signals the viewer by its pid:
 * the library keeps that pid from being reused by not waiting for the viewer before its timer
 * ends, but a client that reaps its children itself may then let the timer's SIGKILL reach a
 * process that got the pid. The viewer's standard output is /dev/null, so a window left open
 * does not hold the caller's output. Calls may come from several threads at once.
 */
void rDisplayPicture(Picture pic, double duration, const char *title);

#ifdef __cplusplus
}
#endif

#endif /* QUOMC_H */
