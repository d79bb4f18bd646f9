/*
 * Starts OpenGL without a window and hands back a device that renders into its own framebuffer.
 * Creation goes strictly in order: display, API binding, context, making it current, then the
 * device, whose functions are looked up through EGL. An early return destroys the half-built
 * object, and its destructors undo just the steps that were reached. Teardown runs the other way,
 * device before context.
 */
#include "render/gl/egl_headless.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include "render/gl/gl_device.h"

namespace zt {

struct HeadlessGl::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    ~Egl() {
        if (display == EGL_NO_DISPLAY) return;
        // A context that is still current is only marked for deletion, so it is released from this
        // thread first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display stays initialised for the process: it is shared by every headless
        // context, and terminating it unloads the driver with allocations of its own.
    }
};

std::unique_ptr<HeadlessGl> HeadlessGl::create(uint32_t width, uint32_t height,
                                               std::string& error) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no eglGetPlatformDisplayEXT";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<HeadlessGl> h(new HeadlessGl);
    h->egl_ = std::make_unique<Egl>();
    Egl& egl = *h->egl_;
    egl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (egl.display == EGL_NO_DISPLAY) {
        error = "no surfaceless EGL display";
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(egl.display, &major, &minor)) {
        // Clearing the handle makes ~Egl return early instead of calling EGL on a display that was
        // not initialised.
        egl.display = EGL_NO_DISPLAY;
        error = "eglInitialize failed";
        return nullptr;
    }
    // The binding is per thread and defaults to OpenGL ES, so it must precede eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL cannot bind OpenGL";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig can succeed with zero matches, hence the check of the count.
    if (!eglChooseConfig(egl.display, configAttributes, &config, 1, &configs) || configs < 1) {
        // Surfaceless contexts need no config where EGL_KHR_no_config_context is offered.
        config = EGL_NO_CONFIG_KHR;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    egl.context = eglCreateContext(egl.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (egl.context == EGL_NO_CONTEXT) {
        error = "cannot create an OpenGL 3.3 core context";
        return nullptr;
    }
    if (!eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl.context)) {
        error = "cannot make the surfaceless context current";
        return nullptr;
    }
    // Needs the context made current above. The string is copied because GL owns the original.
    auto getString = reinterpret_cast<PFNGLGETSTRINGPROC>(eglGetProcAddress("glGetString"));
    if (getString) {
        const GLubyte* r = getString(GL_RENDERER);
        if (r) h->renderer_ = reinterpret_cast<const char*>(r);
    }
    GlDeviceOptions options;
    options.width = width;
    options.height = height;
    // With no surface there is no default framebuffer to draw into.
    options.ownFramebuffer = true;
    // Presenting a headless frame waits until it is finished.
    auto finish = reinterpret_cast<PFNGLFINISHPROC>(eglGetProcAddress("glFinish"));
    if (finish)
        options.swapBuffers = [finish] {
            finish();
            return true;
        };
    h->device_ = createGlDevice(
        [](const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }, options);
    if (!h->device_) {
        error = "the OpenGL device could not start";
        return nullptr;
    }
    return h;
}

HeadlessGl::~HeadlessGl() {
    // Deleting GL objects needs a live context, so the device goes first, on the thread where this
    // context is current.
    device_.reset();
    egl_.reset();
}

}  // namespace zt
