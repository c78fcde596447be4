// Views, the canvas and the camera. The verbs are listed, with what they do, in Verbs.h.

#include "tools/drevos/DrevosUI/Script.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace DrevosUI {

// Shared by VerbCanvas, which must follow SetCanvas with a size, and VerbResize.
void Script::SendResize(int width, int height)
{
	mResizeScreen* msg = New<mResizeScreen>();
	msg->width = width;
	msg->height = height;
	Send(msg);
}

// Opens the one canvas of the process, g_Canvas. The order matters: its size is stored before its
// address is sent, the resize follows the canvas, and the result is read last.
void Script::VerbCanvas(std::istringstream& words)
{
	int width = 0, height = 0;
	if (!(words >> width >> height) || width < 2 || height < 2)
		return Fail("canvas needs a width and a height of at least 2");
	// The width doubles as the sign that a canvas was opened. As it is at least 2 once set, a
	// second canvas line fails here, also when the first could not be opened.
	if (g_Canvas.width)
		return Fail("the canvas is already open");
	g_Canvas.width = width;
	g_Canvas.height = height;
	mSetCanvas* canvas = New<mSetCanvas>();
	canvas->canvas = &g_Canvas;
	Send(canvas);
	SendResize(width, height);
	// The messages are handled on the engine's side, so the flag below means something only after
	// the engine has answered this.
	Ping();
	if (g_Canvas.failed)
		Fail("the canvas could not be opened");
}

// Unlike canvas it sets no lower bound: zero and negative sizes are sent on to the engine. It does
// not touch the size held in g_Canvas.
void Script::VerbResize(std::istringstream& words)
{
	int width = 0, height = 0;
	if (!(words >> width >> height))
		return Fail("resize needs a width and a height");
	SendResize(width, height);
}

void Script::VerbRender(std::istringstream& words)
{
	SendNumber<mRenderEnable>(words, "render needs a view number", &mRenderEnable::view);
}

void Script::VerbRenderStyle(std::istringstream& words)
{
	SendNumber<mRenderStyle>(words, "render-style needs 0 or 1", &mRenderStyle::wireframe);
}

void Script::VerbParamB(std::istringstream& words)
{
	int view = 0, value = 0;
	std::string name;
	if (!(words >> view >> name >> value))
		return Fail("param-b needs a view, a name and 0 or 1");
	mSetViewParamB* msg = New<mSetViewParamB>();
	msg->view = view;
	msg->name = Widen(name);
	msg->value = value != 0;
	Send(msg);
}

// Each channel is read as an int, because reading into an unsigned char would take a single
// character. The casts keep the low eight bits, so 300 becomes 44.
void Script::VerbParamC(std::istringstream& words)
{
	int view = 0, r = 0, g = 0, b = 0;
	std::string name;
	if (!(words >> view >> name >> r >> g >> b))
		return Fail("param-c needs a view, a name and r, g, b");
	mSetViewParamC* msg = New<mSetViewParamC>();
	msg->view = view;
	msg->name = Widen(name);
	msg->value = Colour((unsigned char)r, (unsigned char)g, (unsigned char)b);
	Send(msg);
}

void Script::VerbParamS(std::istringstream& words)
{
	int view = 0;
	std::string name, value;
	if (!(words >> view >> name))
		return Fail("param-s needs a view, a name and a value");
	// Read apart from the check above, so a line that ends after the name sends an empty value.
	words >> value;
	mSetViewParamS* msg = New<mSetViewParamS>();
	msg->view = view;
	msg->name = Widen(name);
	msg->value = Widen(value);
	Send(msg);
}

void Script::VerbActor(std::istringstream& words)
{
	std::string name, animation;
	float speed = 0.f;
	if (!(words >> name >> animation >> speed))
		return Fail("actor needs a name, an animation and a speed");
	// The flush word is optional: without it the value stays 0 and the cache flag is false.
	int flush = 0;
	words >> flush;
	mSetActorViewer* msg = New<mSetActorViewer>();
	msg->id = Widen(name);
	msg->animation = Widen(animation);
	msg->speed = speed;
	msg->flushcache = flush != 0;
	Send(msg);
}

// The six coordinates are read through Number, which lets nan, inf and 1e30 reach the engine; the
// view is an ordinary int.
void Script::VerbLookAt(std::istringstream& words)
{
	float x = 0.f, y = 0.f, z = 0.f, tx = 0.f, ty = 0.f, tz = 0.f;
	if (!(words >> Number{ x } >> Number{ y } >> Number{ z } >> Number{ tx } >> Number{ ty } >> Number{ tz }))
		return Fail("look-at needs the eye's x, y, z and the target's");
	// When no word is left, the extraction leaves the variable alone, so view 2, the actor view,
	// remains the default.
	int view = 2;
	words >> view;
	mLookAt* msg = New<mLookAt>();
	msg->view = view;
	msg->position = Position(x, y, z);
	msg->target = Position(tx, ty, tz);
	Send(msg);
}

void Script::VerbSetView(std::istringstream& words)
{
	mSetView* msg = New<mSetView>();
	if (!(words >> Number{ msg->info.posX } >> Number{ msg->info.posY } >> Number{ msg->info.posZ }))
		Fail("set-view needs x, y and z");
	Send(msg);
}

// Compares x and z separately, each against the same tolerance, with a difference equal to it
// still accepted. The height is not checked, only printed, and that happens before the comparison
// so that it shows on failure too.
void Script::VerbFocus(std::istringstream& words)
{
	float x = 0.f, z = 0.f, tolerance = 0.f;
	if (!(words >> x >> z >> tolerance))
		return Fail("focus needs x, z and a tolerance");
	qGetView* query = New<qGetView>();
	Ask(query);
	const sCameraPose pose = query->info;
	Delete(query);
	fprintf(stderr, "DrevosUI: the view's focus is (%.2f, %.2f, %.2f)\n", pose.posX, pose.posY, pose.posZ);
	if (std::fabs(pose.posX - x) > tolerance || std::fabs(pose.posZ - z) > tolerance)
		Fail("the view's focus is (%.2f, %.2f), not (%.2f, %.2f)", pose.posX, pose.posZ, x, z);
}

// The view is fixed at 1, the game view, as in zoom, scroll and rotate-around; the script cannot
// choose another.
void Script::VerbScrollConstant(std::istringstream& words)
{
	int dir = 0;
	float speed = 0.f;
	if (!(words >> dir >> Number{ speed }))
		return Fail("scroll-constant needs a direction and a speed");
	mScrollConstant* msg = New<mScrollConstant>();
	msg->view = 1;
	msg->dir = dir;
	msg->speed = speed;
	Send(msg);
}

// Shared by scroll and rotate-around; M must have view, type and position. FromOrTo turns the
// first word into the type's number, and a negative result means the word is refused. The type is
// tested before the position is read, so the words are taken in the order they are written.
template<typename M>
void Script::FromToPosition(std::istringstream& words, const char* verb)
{
	std::string type;
	Position position;
	if (!(words >> type) || FromOrTo(type) < 0 || !ReadPosition(words, position))
		return Fail("%s needs from, to or a type's number and a position", verb);
	M* msg = New<M>();
	msg->view = 1;
	msg->type = FromOrTo(type);
	msg->position = position;
	Send(msg);
}

void Script::VerbScroll(std::istringstream& words)
{
	FromToPosition<mScroll>(words, "scroll");
}

void Script::VerbRotateAround(std::istringstream& words)
{
	FromToPosition<mRotateAround>(words, "rotate-around");
}

void Script::VerbZoom(std::istringstream& words)
{
	float amount = 0.f;
	if (!(words >> Number{ amount }))
		return Fail("zoom needs an amount");
	mSmoothZoom* msg = New<mSmoothZoom>();
	msg->view = 1;
	msg->amount = amount;
	Send(msg);
}

// Prints the pose before checking it, so the log shows the values that made a check fail.
void Script::VerbCameraInfo(std::istringstream&)
{
	qGetCameraInfo* query = New<qGetCameraInfo>();
	Ask(query);
	const sCameraPose pose = query->info;
	Delete(query);
	fprintf(stderr, "DrevosUI: the camera is at (%.2f, %.2f, %.2f), turned (%.2f, %.2f, %.2f)\n", pose.posX, pose.posY,
		pose.posZ, pose.rotX, pose.rotY, pose.rotZ);
	const float all[] = { pose.posX, pose.posY, pose.posZ, pose.rotX, pose.rotY, pose.rotZ };
	for (float value : all)
		if (!std::isfinite(value))
			return Fail("GetCameraInfo answers a value that is not finite");
	// A position of exactly (0, 0, 0) is taken to mean that there is no camera; the rotation plays
	// no part in this.
	if (pose.posX == 0.f && pose.posY == 0.f && pose.posZ == 0.f)
		Fail("GetCameraInfo answers no camera");
}

// The tolerance is read for "same" only. Just the position is compared, although the whole pose is
// kept. The test is per axis, not by distance: with a tolerance of 1, a camera moved by 1 on all
// three axes still passes, though it is about 1.73 away.
void Script::VerbCamera(std::istringstream& words)
{
	std::string how, name;
	float tolerance = 0.f;
	if (!(words >> how >> name) || (how != "keep" && how != "same") || (how == "same" && !(words >> tolerance)))
		return Fail("camera needs keep and a name, or same, a name and a tolerance");
	qGetCameraInfo* query = New<qGetCameraInfo>();
	Ask(query);
	const sCameraPose pose = query->info;
	Delete(query);
	if (how == "keep")
	{
		m_Cameras[name] = pose;
		return;
	}
	const auto kept = m_Cameras.find(name);
	if (kept == m_Cameras.end())
		return Fail("no camera is kept as \"%s\"", name.c_str());
	const sCameraPose& was = kept->second;
	// Written so that a position that is no number is never within it.
	if (!(std::fabs(pose.posX - was.posX) <= tolerance && std::fabs(pose.posY - was.posY) <= tolerance
			&& std::fabs(pose.posZ - was.posZ) <= tolerance))
		Fail("the camera is at (%g, %g, %g), not within %g of \"%s\" (%g, %g, %g)", pose.posX, pose.posY, pose.posZ, tolerance,
			name.c_str(), was.posX, was.posY, was.posZ);
}

void Script::VerbScreenshot(std::istringstream& words)
{
	SendNumber<mScreenshot>(words, "screenshot needs a tile count", &mScreenshot::tiles);
}

// Counts the frames that CinemaRecord hands over (on the engine's thread).
void Script::CountFrame(const sRecordedFrame& frame, void* data)
{
	// The data is the address of the counter in VerbRecord, so the cast must match that variable's
	// type. A call without a buffer is not counted as a frame.
	if (frame.buffer)
		++*static_cast<int*>(data);
}

// The callback writes through a pointer to the local counter, so it must not be called after this
// method has returned. The count is read once Ask is done and must match exactly: a frame too many
// fails just as one too few does.
void Script::VerbRecord(std::istringstream& words)
{
	std::string path;
	int framerate = 0, width = 0, height = 0, expected = 0;
	float duration = 0.f;
	if (!(words >> path >> framerate >> duration >> width >> height >> expected))
		return Fail("record needs a path, a frame rate, a duration, a width, a height and the frames expected");
	int frames = 0;
	qCinemaRecord* query = New<qCinemaRecord>();
	query->path = Widen(path);
	query->framerate = framerate;
	query->duration = duration;
	query->width = width;
	query->height = height;
	query->callback = &Script::CountFrame;
	query->callbackData = &frames;
	Ask(query);
	Delete(query);
	if (frames != expected)
		Fail("CinemaRecord handed over %d frames, not %d", frames, expected);
}

}	// namespace DrevosUI
