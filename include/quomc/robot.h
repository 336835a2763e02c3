/*
 * QuomC robot handles: drive one or more Scribbler robots with the Vimbo board from C, in a
 * program that must not stop when a robot fails.
 *
 * Conventions
 * -----------
 * - Handles. quomc_open() (or quomc_open_fd() with a descriptor you opened yourself) makes a
 *   link to one robot and gives an opaque quomc_robot handle for it; every robot operation takes
 *   the handle first, and quomc_close() closes its link and frees it. A program may hold any
 *   number of handles, to different robots. Only one process may use a link: a forked child
 *   that goes on using its parent's handle interleaves its bytes with the parent's.
 * - Statuses. Every function that can fail returns an int: QUOMC_OK (0) on success, or one of
 *   the negative codes of enum quomc_status below. Nothing is stored through an output pointer
 *   when a call fails, unless its description says otherwise.
 * - Echo differences. The robot echoes every command for its body; an echo that differs from
 *   the command (the two wheel bytes of the motor command aside) does not fail the call: the
 *   exchange is completed, the call succeeds with its results, and the handle counts it.
 *   quomc_get_echo_differences() gives the count, quomc_get_last_echo_difference() the last one's
 *   lines in the words <QuomC.h> prints for it ("Bluetooth communication error of byte N for
 *   command C"). A program that cares compares the count before and after a call.
 * - Messages. Nothing in this interface writes on standard output or standard error, ends the
 *   process or raises a signal. After a failure, quomc_last_error() gives the calling thread's
 *   message for it, in the words the functions of <QuomC.h> print for the same failure (without
 *   the trailing newline); quomc_status_name() names a code. A failed system call also leaves
 *   its error number in errno when the function returns, and in quomc_last_errno().
 * - Outputs come last, through pointers: quomc_get_light_txt(robot, "left", 3, &value).
 * - Refusals. A NULL handle, NULL text or NULL output pointer, an unknown sensor or direction
 *   name, a sample count below 1, and a beep the robot cannot play (a duration that is negative,
 *   NaN or over QUOMC_BEEP_SECONDS_MAX, a frequency outside 0 to QUOMC_FREQUENCY_MAX) are
 *   refused with QUOMC_ERR_ARGUMENT, and nothing is sent.
 *   The message names what is accepted, for example
 *   unknown light sensor "centre": give left, center, middle or right
 * - Out of step. A failure that may have left the link between two bytes of an exchange (a
 *   timeout half-way, the robot gone, a failed read or write, an exchange cut off by a signal)
 *   makes the handle answer every later robot operation with the same code and message, and
 *   nothing more is sent, until it is closed. Close it and open the robot again to go on. A wrong
 *   echo does not (see Echo differences above).
 * - Threads. A handle is used by one thread at a time. Different handles are independent and may
 *   be used from different threads at once; so may the picture functions, which need no handle.
 *   Children the library starts (the picture viewer) hold no handle's link.
 * - Signals. By default a blocking read, write or sleep that a signal interrupts is resumed, as in
 *   <QuomC.h>. With quomc_set_interruptible(robot, 1) the operation ends instead with
 *   QUOMC_ERR_INTERRUPTED as soon as the signal's handler has returned, so that an interactive
 *   program regains control at once. A command cut off so leaves the handle out of step (above);
 *   a timed motion interrupted during its sleep sends its stop first and leaves the handle usable.
 *   A reader that has gone never raises SIGPIPE in the client.
 * - Waiting. A read from the robot that gets no byte for the handle's timeout, beyond the time
 *   the command itself takes (a beep's duration), fails with QUOMC_ERR_TIMEOUT; so does a write
 *   that cannot go on for as long. A whole exchange, moreover, must be over within the timeout
 *   plus the command's own duration plus the time its bytes, both ways, take on a 1200-baud line;
 *   a robot that keeps dripping bytes past that fails with QUOMC_ERR_TOO_SLOW ("the robot answers
 *   too slowly"). The timeout is QUOMC_TIMEOUT's (see <QuomC.h>), or 10 s, when the handle is
 *   made, and quomc_set_timeout() changes it; a timeout of 0 waits forever, without either limit.
 *   A blocking descriptor that is not a socket, handed to quomc_open_fd(), waits as long as it
 *   takes.
 * - Ownership. Texts this interface returns for the caller to keep (quomc_get_name()) come from
 *   malloc(); release them with free(). Texts of quomc_get_forwardness(), quomc_last_error() and
 *   quomc_status_name() are the library's own: do not free them. A Picture is filled in the
 *   caller's storage (about 147 KB: keep large numbers of them off the stack).
 * - Units. Times and durations are in seconds (doubles), frequencies in Hz, wheel speeds from
 *   -1.0 (full reverse) to 1.0 (full forward), as in <QuomC.h>.
 * - Wheels. Left and right are as seen facing the way the robot's leading end points in its
 *   current forwardness (the body's front when scribbler-forward, the board when
 *   vimbo-forward). The right wheel is the one the first motor byte drives, the left the
 *   second; the left wheel alone driving forward turns the robot clockwise, seen from above.
 * - What comes with this header: <quomc/picture.h> (Pixel and Picture) and nothing else; neither
 *   <stdio.h> nor libjpeg. Its names all begin with quomc_ or QUOMC_, except Pixel and Picture.
 *   It may be included together with <QuomC.h>; the two interfaces do not share a link.
 */
#ifndef QUOMC_ROBOT_H
#define QUOMC_ROBOT_H

#include "picture.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The failure codes, one X(NAME, Name, number) each: QUOMC_FAILURES(X) expands X for every
 * one. enum quomc_status, quomc_status_name() and the exceptions of the Python package are all
 * made from this list, so a code added here is added to each of them.
 *   ERR_ARGUMENT      An argument was refused (NULL, an unknown name, a sample count below 1,
 *                     a beep the robot cannot play); nothing sent.
 *   ERR_NO_LINK       The handle has no link: its descriptor is not open.
 *   ERR_IO            A read from or a write to the robot failed; errno tells why.
 *   ERR_GONE          The robot has gone: its end of the link is closed.
 *   ERR_TIMEOUT       No answer, or no progress writing, within the handle's timeout.
 *   ERR_TOO_SLOW      The robot answers, but too slowly for the exchange's deadline.
 *   ERR_ECHO          The robot's echo differed from the command. No function returns it:
 *                     such a call succeeds and is counted (see Echo differences above).
 *   ERR_INTERRUPTED   A signal ended the wait (only with quomc_set_interruptible()).
 *   ERR_OPEN          The link could not be made: the device cannot be opened, no Bluetooth
 *                     adapter, the connection refused. errno tells why where a system call
 *                     failed.
 *   ERR_NOT_FOUND     Bluetooth discovery found no board with the serial number.
 *   ERR_IN_USE        The device is held by another program through this library.
 *   ERR_NOT_A_DEVICE  The path is not a serial device the link can use: a regular file, a
 *                     folder, or a terminal whose settings change the bytes passing through it.
 *   ERR_MEMORY        Memory ran out.
 *   ERR_PICTURE_FILE  A picture file cannot be opened, written or decoded.
 *   ERR_VIEWER        The picture viewer cannot be started, or did not read the whole picture.
 *   ERR_INTERNAL      An unexpected failure inside the library.
 */
#define QUOMC_FAILURES(X)               \
  X(ERR_ARGUMENT, Argument, -1)         \
  X(ERR_NO_LINK, NoLink, -2)            \
  X(ERR_IO, Io, -3)                     \
  X(ERR_GONE, Gone, -4)                 \
  X(ERR_TIMEOUT, Timeout, -5)           \
  X(ERR_TOO_SLOW, TooSlow, -6)          \
  X(ERR_ECHO, Echo, -7)                 \
  X(ERR_INTERRUPTED, Interrupted, -8)   \
  X(ERR_OPEN, Open, -9)                 \
  X(ERR_NOT_FOUND, NotFound, -10)       \
  X(ERR_IN_USE, InUse, -11)             \
  X(ERR_NOT_A_DEVICE, NotADevice, -12)  \
  X(ERR_MEMORY, Memory, -13)            \
  X(ERR_PICTURE_FILE, PictureFile, -14) \
  X(ERR_VIEWER, Viewer, -15)            \
  X(ERR_INTERNAL, Internal, -16)

/** What every function returns: QUOMC_OK (0), or one of the negative failure codes above. */
enum quomc_status {
  QUOMC_OK = 0,
#define QUOMC_STATUS_ENUMERATOR(name, cxx_name, number) QUOMC_##name = (number),
  QUOMC_FAILURES(QUOMC_STATUS_ENUMERATOR)
#undef QUOMC_STATUS_ENUMERATOR
};

/** A link to one robot. Made by quomc_open() or quomc_open_fd(), released by quomc_close(). */
typedef struct quomc_robot quomc_robot;

/** The length of the board's information text (quomc_get_info()), without its terminator. */
#define QUOMC_INFO_LENGTH 60
/** The longest robot name, without its terminator. */
#define QUOMC_NAME_LENGTH 16
/** The longest beep, in seconds: the robot counts its milliseconds in 16 bits. */
#define QUOMC_BEEP_SECONDS_MAX 65.535
/** The highest tone, in Hz (frequencies start at 0). */
#define QUOMC_FREQUENCY_MAX 65535

/* ---- Statuses and messages ----------------------------------------------------------- */

/**
 * The calling thread's message for its last failure, without a trailing newline; "" before
 * any. A successful call leaves it as it was. The text stays valid until the thread's next
 * failing call of this interface.
 */
const char *quomc_last_error(void);

/** The system error number of the calling thread's last failure; 0 where none applied. */
int quomc_last_errno(void);

/**
 * The name of a status code, for example "QUOMC_ERR_TIMEOUT" for QUOMC_ERR_TIMEOUT and
 * "QUOMC_OK" for 0; "unknown status" for any other number. Constant text; do not free.
 */
const char *quomc_status_name(int status);

/* ---- Handles -------------------------------------------------------------------------- */

/**
 * Opens a link to the robot named by where, in one of the forms rConnect() takes (see
 * <QuomC.h>): a device path (anything containing '/'), a Bluetooth address, or the board's
 * serial number (searched for by Bluetooth discovery, about 10 s). It makes the link only:
 * nothing is sent, nothing printed, and the robot's forwardness is left as it is; call
 * quomc_greet() for rConnect()'s greeting. The device is locked against any other use of it
 * through this library, by another program or by another handle or rConnect() of this one
 * (QUOMC_ERR_IN_USE), until this handle is closed; closing another handle never lets it go.
 * Its descriptor is close-on-exec.
 * On success *robot is the new handle. Fails with QUOMC_ERR_ARGUMENT (NULL, or a name in no
 * form: "cannot find Bluetooth channel for NAME"), QUOMC_ERR_OPEN, QUOMC_ERR_NOT_FOUND,
 * QUOMC_ERR_IN_USE, QUOMC_ERR_NOT_A_DEVICE or QUOMC_ERR_MEMORY; *robot is then NULL (where
 * robot is not NULL itself).
 */
int quomc_open(const char *where, quomc_robot **robot);

/**
 * Makes a handle whose link is fd, a descriptor the caller opened, used as it is: its flags are
 * not changed and nothing is sent. From then on the handle owns fd, and quomc_close() closes
 * it; on failure fd stays the caller's. Fails with QUOMC_ERR_ARGUMENT (a negative fd, NULL
 * robot), QUOMC_ERR_NO_LINK (fd is not open) or QUOMC_ERR_MEMORY.
 */
int quomc_open_fd(int fd, quomc_robot **robot);

/**
 * Plays rConnect()'s greeting without printing: five short beeps (0.03 s each at 784, 880,
 * 698, 349 and 523 Hz), reads the robot's name, and sets the robot scribbler-forward.
 */
int quomc_greet(quomc_robot *robot);

/**
 * Closes the handle's link and frees the handle. NULL is accepted and does nothing. Nothing is
 * sent: stop the motors first where they may be running.
 */
void quomc_close(quomc_robot *robot);

/**
 * Sets the handle's timeout in seconds (see Waiting above); 0 waits forever. A negative or
 * NaN value is refused with QUOMC_ERR_ARGUMENT. Works on a handle that is out of step too.
 */
int quomc_set_timeout(quomc_robot *robot, double seconds);

/**
 * With on non-zero, a signal that interrupts one of the handle's waits ends the operation
 * with QUOMC_ERR_INTERRUPTED; with 0 (the default) the wait is resumed (see Signals above).
 */
int quomc_set_interruptible(quomc_robot *robot, int on);

/**
 * Stores in *count how many exchanges of the handle had an echo that differed from their
 * command, since the handle was made. Works on a handle that is out of step too.
 */
int quomc_get_echo_differences(quomc_robot *robot, long long *count);

/**
 * Stores in *report the lines of the last exchange whose echo differed, one per differing byte,
 * "Bluetooth communication error of byte N for command C", joined by newlines without a final
 * one; "" before any. The text is the handle's: it stays valid until the handle's next
 * difference or quomc_close(); do not free it.
 */
int quomc_get_last_echo_difference(quomc_robot *robot, const char **report);

/* ---- The link ------------------------------------------------------------------------- */

/**
 * Sends length bytes of data in one exchange, as rSend() does. With echo non-zero, reads the
 * robot's echo of the same length; with drain non-zero, then reads and discards the robot's
 * 11-byte state block. An echo that differs (the two wheel bytes of the motor command aside)
 * is counted once the whole exchange, state block included, is done (see Echo differences
 * above). length 0 writes nothing. NULL data with a length above 0, or a negative length,
 * is refused.
 */
int quomc_send(quomc_robot *robot, const void *data, int length, int echo, int drain);

/** Reads exactly count bytes from the link into buffer, as rReceive() does. */
int quomc_receive(quomc_robot *robot, void *buffer, int count);

/* ---- Speaker, name and forwardness ---------------------------------------------------- */

/**
 * Beeps for duration seconds (truncated to whole milliseconds), from 0 to
 * QUOMC_BEEP_SECONDS_MAX, at frequency Hz, from 0 to QUOMC_FREQUENCY_MAX. Anything else (a
 * negative or NaN duration included) is refused with QUOMC_ERR_ARGUMENT, where rBeep() would
 * send it cut to 16 bits.
 */
int quomc_beep(quomc_robot *robot, double duration, int frequency);

/**
 * Plays frequency1 and frequency2 (Hz) together for duration seconds; the ranges are those of
 * quomc_beep().
 */
int quomc_beep2(quomc_robot *robot, double duration, int frequency1, int frequency2);

/** Gives the robot a name; only its first 16 characters are kept. NULL is refused. */
int quomc_set_name(quomc_robot *robot, const char *name);

/**
 * Stores in *name the robot's name (up to 16 characters) as a new NUL-terminated text of 17
 * bytes from malloc(); release it with free().
 */
int quomc_get_name(quomc_robot *robot, char **name);

/**
 * Chooses which end of the robot is its front: "scribbler-forward" or "vimbo-forward", in any
 * letter case (it stands for rSetForwardness() and rSetForwardnessTxt()). Any other text is
 * refused. Prints nothing.
 */
int quomc_set_forwardness(quomc_robot *robot, const char *direction);

/** Stores in *direction "scribbler-forward" or "vimbo-forward" (constant text; do not free). */
int quomc_get_forwardness(quomc_robot *robot, const char **direction);

/* ---- Motion --------------------------------------------------------------------------- */

/**
 * Sets the two wheel motors, each from -1.0 (full reverse) through 0.0 (stop) to 1.0 (full
 * forward). Values outside are clamped; NaN counts as 1.0. left and right as under Wheels
 * above: right goes into the first motor byte, left into the second, so that
 * quomc_motors(robot, left, right) sends what rMotors(right, left) sends.
 */
int quomc_motors(quomc_robot *robot, double left, double right);

/** Stops both motors gently (quomc_motors(robot, 0, 0)). */
int quomc_stop(quomc_robot *robot);

/** Stops both motors at once. */
int quomc_hard_stop(quomc_robot *robot);

/**
 * Drives forward at speed (0.0 to 1.0) for time seconds, then stops. A negative time starts the
 * motors and returns at once, leaving them running. NaN time counts as 0; very long times are
 * capped at about 35 minutes. Interrupted during its sleep (see Signals above), it sends the stop
 * and then fails with QUOMC_ERR_INTERRUPTED; the handle stays usable. The same holds for the
 * other timed motions below.
 */
int quomc_forward(quomc_robot *robot, double speed, double time);

/** Drives backward at speed for time seconds, then stops; time as in quomc_forward(). */
int quomc_backward(quomc_robot *robot, double speed, double time);

/** Turns left on the spot at speed for time seconds, then stops. */
int quomc_turn_left(quomc_robot *robot, double speed, double time);

/** Turns right on the spot at speed for time seconds, then stops. */
int quomc_turn_right(quomc_robot *robot, double speed, double time);

/**
 * Turns "left" or "right" (any letter case) at speed for time seconds. Any other direction is
 * refused.
 */
int quomc_turn_speed(quomc_robot *robot, const char *direction, double speed, double time);

/**
 * Drives forward faster than quomc_forward(robot, 1.0, ...) can (when scribbler-forward) for
 * time seconds, then stops and sets the forwardness again; a negative time leaves it running.
 */
int quomc_fast_forward(quomc_robot *robot, double time);

/* ---- Robot-body sensors --------------------------------------------------------------- */
/* Each reads its sensors samples times (at least 1), as the function of <QuomC.h> with the   */
/* same name does, and stores what that function returns.                                    */

/** Stores the left, center and right light averages in values. */
int quomc_get_lights_all(quomc_robot *robot, int samples, int values[3]);

/** Stores in *value the average light reading of "left", "center" (or "middle") or "right". */
int quomc_get_light_txt(quomc_robot *robot, const char *sensor, int samples, int *value);

/** Stores 1 or 0 for the left and right infrared sensors in values, as rGetIRAll(). */
int quomc_get_ir_all(quomc_robot *robot, int samples, int values[2]);

/** Stores in *value 1 or 0 for the infrared sensor "left" or "right", as rGetIRTxt(). */
int quomc_get_ir_txt(quomc_robot *robot, const char *sensor, int samples, int *value);

/** Stores 1 or 0 for the left and right line sensors in values, as rGetLine(). */
int quomc_get_line(quomc_robot *robot, int samples, int values[2]);

/** Stores in *value what rGetStall() returns for the stall sensor. */
int quomc_get_stall(quomc_robot *robot, int samples, int *value);

/* ---- Board sensors and settings ------------------------------------------------------- */

/** Lights the board's front LED when on > 0, else turns it off. */
int quomc_set_led_front(quomc_robot *robot, int on);

/** Sets the board's back LED: 0.0 (dim) to 1.0 (full); a negative level or NaN turns it off. */
int quomc_set_led_back(quomc_robot *robot, double level);

/** Sets the power of the board's infrared emitters, 0 to 255 (clamped). */
int quomc_set_ir_power(quomc_robot *robot, int power);

/** Stores in *value the battery reading: the board's raw 16-bit value / 20.9813 * 100. */
int quomc_get_battery(quomc_robot *robot, double *value);

/** Stores in *value the average reading of the obstacle sensor "left", "middle" (or "center")
    or "right". */
int quomc_get_obstacle_txt(quomc_robot *robot, const char *sensor, int samples, int *value);

/** Stores the left, middle and right obstacle averages in values. */
int quomc_get_obstacle_all(quomc_robot *robot, int samples, int values[3]);

/** Stores in *value the average brightness of "left", "center" or "right" (not "middle"). */
int quomc_get_bright_txt(quomc_robot *robot, const char *sensor, int samples, int *value);

/** Stores the left, center and right brightness averages in values. */
int quomc_get_bright_all(quomc_robot *robot, int samples, int values[3]);

/**
 * Copies the board's 60-byte information text into info and ends it with a NUL byte, so info
 * must have room for QUOMC_INFO_LENGTH + 1 bytes.
 */
int quomc_get_info(quomc_robot *robot, char info[QUOMC_INFO_LENGTH + 1]);

/* ---- Pictures ------------------------------------------------------------------------- */

/** Takes a 256 x 192 colour picture with the board's camera into *out; every pixel is set. */
int quomc_take_picture(quomc_robot *robot, Picture *out);

/**
 * Saves picture as a 256 x 192 JPEG file of quality 100 at path, as rSavePicture() does (a
 * regular file is replaced whole once the new picture is complete). Fails with
 * QUOMC_ERR_PICTURE_FILE ("can't open NAME", or why the write failed); an old file is then left
 * as it was. Saving into a named pipe waits for its reader; a signal that interrupts that wait
 * or a write is resumed, unless quomc_set_save_interruptible(1) was called.
 */
int quomc_save_picture(const Picture *picture, const char *path);

/**
 * With on non-zero, a signal that interrupts quomc_save_picture() while it waits (for a named
 * pipe's reader, or to write) ends the save with QUOMC_ERR_INTERRUPTED once the signal's handler
 * has returned; with 0 (the default) the wait is resumed. The setting holds for the whole
 * process, since saving needs no handle; rSavePicture() always resumes.
 */
int quomc_set_save_interruptible(int on);

/**
 * Loads the JPEG file at path into *out. A smaller image fills the top-left corner, the other
 * pixels black; a larger one is cropped to its top-left 256 x 192. A file that cannot be opened
 * or decoded fails with QUOMC_ERR_PICTURE_FILE (QUOMC_ERR_MEMORY when memory runs out), and
 * *out is left as it was.
 */
int quomc_load_picture(const char *path, Picture *out);

/**
 * Shows picture in a window titled title (NULL counts as "") with ImageMagick's "display",
 * found on PATH, with the timing of rDisplayPicture(): seconds 0 leaves the window open, a
 * positive number closes it after its whole seconds and returns then, a negative one returns at
 * once and closes it later. Fails with QUOMC_ERR_VIEWER when "display" cannot be started, does
 * not read the whole picture in time, or ends at once with a failure (no display, for example).
 */
int quomc_show_picture(const Picture *picture, double seconds, const char *title);

#ifdef __cplusplus
}
#endif

#endif /* QUOMC_ROBOT_H */
