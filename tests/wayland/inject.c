/* A test-only module for the headless compositor of the Wayland driver's
 * tests: the headless backend has no seat, and the compositor no protocol
 * through which a client could type or point for a user, so this module adds
 * a seat with a keyboard and a pointer and plays what the test writes into
 * a FIFO (named by VEXA_INJECT_FIFO in the compositor's environment), one
 * command a line:
 *
 *   key CODE 1|0         an evdev key pressed or released
 *   move X Y             the pointer to (X, Y) of the toplevel's surface, in
 *                        surface coordinates (negative over its decoration)
 *   button CODE 1|0      an evdev button pressed or released
 *   wheel N              N notches of the vertical wheel (positive: towards
 *                        the user, as the protocol counts them)
 *   unfocus | focus      the keyboard leaves the toplevel, or comes back
 *   close                the compositor asks the toplevel to close
 *   shot PATH            the buffer the toplevel shows now, as the text
 *                        "W H SCALE\n" and W * H native 32-bit words
 *   info PATH            "X Y W H\n": where the toplevel is, in the
 *                        compositor's space, and its size
 *   title PATH           the toplevel's title
 *   mark PATH            from now, the first repaint of an output that
 *                        shows the toplevel's first pixel changed writes
 *                        the nanoseconds since into PATH (for the latency
 *                        benchmark: mark, then the key, in one write)
 *
 * Files are written under a temporary name and renamed into place, so that a
 * test that waits for PATH reads it whole. Written in C because the
 * compositor's module interface is C; it declares itself the few input
 * functions the compositor exports for its backends. */
#include <libweston/libweston.h>
#include <libweston-desktop/libweston-desktop.h>
#include <weston/weston.h>
#include <wayland-server.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The compositor's input entry points for backends: exported, not in its
 * installed headers. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
		enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
		   enum wl_pointer_button_state state);
void notify_axis(struct weston_seat *seat, const struct timespec *time, struct weston_pointer_axis_event *event);
void notify_pointer_frame(struct weston_seat *seat);
void notify_keyboard_focus_out(struct weston_seat *seat);
void notify_keyboard_focus_in(struct weston_seat *seat, struct wl_array *keys,
			      enum weston_key_state_update update_state);

struct inject {
	struct weston_compositor *ec;
	struct wl_listener surfaceCreated;
	struct wl_listener outputFrame[8];
	int outputs;
	char markPath[4096]; /* empty while no mark waits */
	uint32_t markPixel;
	struct timespec markTime;
	struct weston_seat seat;
	int fd;
	char line[4096];
	size_t used;
};

static void now(struct timespec *t)
{
	clock_gettime(CLOCK_MONOTONIC, t);
}

/* The toplevel the test's program shows: the topmost view of a desktop
 * surface (the shell's own panel and background are not such). */
static struct weston_view *toplevel(struct inject *in)
{
	struct weston_view *v;
	wl_list_for_each(v, &in->ec->view_list, link) {
		if (v->surface && weston_surface_is_desktop_surface(v->surface))
			return v;
	}
	return NULL;
}

static FILE *openTemp(const char *path, char *tmp, size_t size)
{
	snprintf(tmp, size, "%s.part", path);
	return fopen(tmp, "wb");
}

static void shot(struct inject *in, const char *path)
{
	char tmp[4200];
	struct weston_view *v = toplevel(in);
	struct weston_buffer *b = v ? v->surface->buffer_ref.buffer : NULL;
	struct wl_shm_buffer *shm = b ? wl_shm_buffer_get(b->resource) : NULL;
	FILE *f;
	int w, h, stride, y;
	const char *data;
	if (!shm)
		return; /* nothing shown yet: the test asks again */
	f = openTemp(path, tmp, sizeof tmp);
	if (!f)
		return;
	w = wl_shm_buffer_get_width(shm);
	h = wl_shm_buffer_get_height(shm);
	stride = wl_shm_buffer_get_stride(shm);
	fprintf(f, "%d %d %d\n", w, h, v->surface->buffer_viewport.buffer.scale);
	wl_shm_buffer_begin_access(shm);
	data = wl_shm_buffer_get_data(shm);
	for (y = 0; y < h; ++y)
		fwrite(data + (size_t)y * (size_t)stride, 4, (size_t)w, f);
	wl_shm_buffer_end_access(shm);
	if (fclose(f) == 0)
		rename(tmp, path);
}

static void info(struct inject *in, const char *path)
{
	char tmp[4200];
	struct weston_view *v = toplevel(in);
	float x = 0, y = 0;
	FILE *f;
	if (!v)
		return;
	f = openTemp(path, tmp, sizeof tmp);
	if (!f)
		return;
	weston_view_to_global_float(v, 0, 0, &x, &y);
	fprintf(f, "%d %d %d %d\n", (int)x, (int)y, v->surface->width, v->surface->height);
	if (fclose(f) == 0)
		rename(tmp, path);
}

static void title(struct inject *in, const char *path)
{
	char tmp[4200];
	struct weston_view *v = toplevel(in);
	const char *t;
	FILE *f;
	if (!v)
		return;
	t = weston_desktop_surface_get_title(weston_surface_get_desktop_surface(v->surface));
	f = openTemp(path, tmp, sizeof tmp);
	if (!f)
		return;
	fputs(t ? t : "", f);
	if (fclose(f) == 0)
		rename(tmp, path);
}

/* The toplevel's first pixel as it shows now; false when nothing is shown. */
static bool firstPixel(struct inject *in, uint32_t *p)
{
	struct weston_view *v = toplevel(in);
	struct weston_buffer *b = v ? v->surface->buffer_ref.buffer : NULL;
	struct wl_shm_buffer *shm = b ? wl_shm_buffer_get(b->resource) : NULL;
	if (!shm)
		return false;
	wl_shm_buffer_begin_access(shm);
	*p = *(const uint32_t *)wl_shm_buffer_get_data(shm) & 0xFFFFFF;
	wl_shm_buffer_end_access(shm);
	return true;
}

static void mark(struct inject *in, const char *path)
{
	if (!firstPixel(in, &in->markPixel))
		return;
	snprintf(in->markPath, sizeof in->markPath, "%s", path);
	now(&in->markTime);
}

static struct inject *theInject; /* the one instance, for the output listeners */

static void outputFrame(struct wl_listener *l, void *data)
{
	struct inject *in = theInject;
	struct timespec t;
	uint32_t p;
	char tmp[4200];
	FILE *f;
	(void)l;
	(void)data;
	if (!in->markPath[0] || !firstPixel(in, &p) || p == in->markPixel)
		return;
	now(&t);
	f = openTemp(in->markPath, tmp, sizeof tmp);
	if (f) {
		fprintf(f, "%lld\n", (long long)(t.tv_sec - in->markTime.tv_sec) * 1000000000LL +
				     (t.tv_nsec - in->markTime.tv_nsec));
		if (fclose(f) == 0)
			rename(tmp, in->markPath);
	}
	in->markPath[0] = 0;
}

static void command(struct inject *in, char *cmd)
{
	struct timespec t;
	char word[32], path[4096];
	double a = 0, b = 0;
	int n;
	now(&t);
	if (sscanf(cmd, "%31s", word) != 1)
		return;
	if (strcmp(word, "key") == 0 && sscanf(cmd, "%*s %lf %lf", &a, &b) == 2) {
		notify_key(&in->seat, &t, (uint32_t)a, b ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED,
			   STATE_UPDATE_AUTOMATIC);
	} else if (strcmp(word, "move") == 0 && sscanf(cmd, "%*s %lf %lf", &a, &b) == 2) {
		struct weston_view *v = toplevel(in);
		float gx = (float)a, gy = (float)b;
		if (v)
			weston_view_to_global_float(v, (float)a, (float)b, &gx, &gy);
		notify_motion_absolute(&in->seat, &t, gx, gy);
		notify_pointer_frame(&in->seat);
	} else if (strcmp(word, "button") == 0 && sscanf(cmd, "%*s %lf %lf", &a, &b) == 2) {
		notify_button(&in->seat, &t, (int32_t)a,
			      b ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
		notify_pointer_frame(&in->seat);
	} else if (strcmp(word, "wheel") == 0 && sscanf(cmd, "%*s %d", &n) == 1) {
		struct weston_pointer_axis_event e;
		memset(&e, 0, sizeof e);
		e.axis = WL_POINTER_AXIS_VERTICAL_SCROLL;
		e.value = 10.0 * n;
		e.has_discrete = true;
		e.discrete = n;
		notify_axis(&in->seat, &t, &e);
		notify_pointer_frame(&in->seat);
	} else if (strcmp(word, "unfocus") == 0) {
		notify_keyboard_focus_out(&in->seat);
	} else if (strcmp(word, "focus") == 0) {
		struct weston_view *v = toplevel(in);
		struct weston_keyboard *k = weston_seat_get_keyboard(&in->seat);
		if (v && k)
			weston_keyboard_set_focus(k, v->surface);
	} else if (strcmp(word, "close") == 0) {
		struct weston_view *v = toplevel(in);
		if (v)
			weston_desktop_surface_close(weston_surface_get_desktop_surface(v->surface));
	} else if (strcmp(word, "shot") == 0 && sscanf(cmd, "%*s %4095s", path) == 1) {
		shot(in, path);
	} else if (strcmp(word, "info") == 0 && sscanf(cmd, "%*s %4095s", path) == 1) {
		info(in, path);
	} else if (strcmp(word, "title") == 0 && sscanf(cmd, "%*s %4095s", path) == 1) {
		title(in, path);
	} else if (strcmp(word, "mark") == 0 && sscanf(cmd, "%*s %4095s", path) == 1) {
		mark(in, path);
	}
}

/* Every surface keeps the buffer it shows, which the renderer would
 * otherwise let go of once it has drawn it, so that shot can read it. */
static void keepBuffer(struct wl_listener *l, void *data)
{
	struct weston_surface *surface = data;
	(void)l;
	surface->keep_buffer = true;
}

static int readable(int fd, uint32_t mask, void *data)
{
	struct inject *in = data;
	ssize_t n;
	(void)mask;
	while ((n = read(fd, in->line + in->used, sizeof in->line - 1 - in->used)) > 0) {
		char *start = in->line, *end;
		in->used += (size_t)n;
		in->line[in->used] = 0;
		while ((end = strchr(start, '\n'))) {
			*end = 0;
			command(in, start);
			start = end + 1;
		}
		in->used -= (size_t)(start - in->line);
		memmove(in->line, start, in->used);
		if (in->used == sizeof in->line - 1)
			in->used = 0; /* a line too long for any command */
	}
	return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *ec, int *argc, char *argv[])
{
	const char *fifo = getenv("VEXA_INJECT_FIFO");
	struct inject *in;
	(void)argc;
	(void)argv;
	if (!fifo) {
		weston_log("inject: VEXA_INJECT_FIFO is not set\n");
		return -1;
	}
	in = calloc(1, sizeof *in);
	if (!in)
		return -1;
	in->ec = ec;
	theInject = in;
	/* Read and write, so that the FIFO never reads as ended between writers. */
	in->fd = open(fifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (in->fd < 0) {
		weston_log("inject: cannot open %s\n", fifo);
		free(in);
		return -1;
	}
	in->surfaceCreated.notify = keepBuffer;
	wl_signal_add(&ec->create_surface_signal, &in->surfaceCreated);
	{
		struct weston_output *o;
		wl_list_for_each(o, &ec->output_list, link) {
			if (in->outputs == 8)
				break;
			in->outputFrame[in->outputs].notify = outputFrame;
			wl_signal_add(&o->frame_signal, &in->outputFrame[in->outputs++]);
		}
	}
	weston_seat_init(&in->seat, ec, "inject");
	weston_seat_init_pointer(&in->seat);
	weston_seat_init_keyboard(&in->seat, NULL);
	wl_event_loop_add_fd(wl_display_get_event_loop(ec->wl_display), in->fd, WL_EVENT_READABLE, readable, in);
	return 0;
}
