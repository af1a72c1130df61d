// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
/* The Ombrelin scene written with GLFW, for comparison. It waits for events
 * rather than polling, so it is idle when nothing happens. */
#include <GLFW/glfw3.h>
#include <GL/glu.h>

// Draws one triangle with a colour at each corner in a GLFW window, then sleeps until an event
// arrives. The same drawing function serves the first frame, the refresh callback and, through the
// size callback, a resized framebuffer; it asks for the framebuffer size on each call, so no size
// is kept between frames. Escape only raises the close flag, which the loop in main tests once
// glfwWaitEvents returns.
static void draw(GLFWwindow *window)
{
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    // A zero width or height would mean a division by zero below, so the projection is left as it
    // was.
    if (width > 0 && height > 0) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (width > height)
            gluOrtho2D(0.0, 30.0 * width / height, 0.0, 30.0);
        else
            gluOrtho2D(0.0, 30.0, 0.0, 30.0 * height / width);
        glMatrixMode(GL_MODELVIEW);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(5.0f, 5.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(25.0f, 5.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(5.0f, 25.0f);
    glEnd();
    glFlush();
    glfwSwapBuffers(window);
}

static void onKey(GLFWwindow *window, int key, int scancode, int action, int mods)
{
    (void)scancode;
    (void)mods;
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

static void onSize(GLFWwindow *window, int width, int height)
{
    (void)width;
    (void)height;
    draw(window);
}

int main(void)
{
    if (!glfwInit())
        return 1;
    GLFWwindow *window = glfwCreateWindow(350, 350, "Ombrelin (GLFW)", NULL, NULL);
    if (!window) {
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    // Interval 0: a swap does not wait for the vertical blank.
    glfwSwapInterval(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glfwSetKeyCallback(window, onKey);
    glfwSetFramebufferSizeCallback(window, onSize);
    glfwSetWindowRefreshCallback(window, draw);
    draw(window);
    while (!glfwWindowShouldClose(window))
        glfwWaitEvents();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
