// The render-status line: a short process-wide text naming the renderer of the
// last frame, shown to the user as the name of a disabled parameter.
#pragma once

constexpr int kRenderStatusCapacity = 64;  // 63 characters and the zero

// Replaces the text with "name: detail" (detail cut to 34 characters) or the
// name alone; a null or empty name reads "?". Allocates nothing.
void SetRenderStatusText(const char* name, const char* detail);

// The current text, copied into a buffer of the calling thread. The pointer and
// the copy stay valid until the same thread calls again.
const char* GetRenderStatusText();
