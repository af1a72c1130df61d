// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
/* The Ombrelin scene written with freeglut, for comparison. */
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xatom.h>

#include <stdlib.h>
#include <unistd.h>

static void display(void)
{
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
    glutSwapBuffers();
}

static void reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    if (width <= 0 || height <= 0)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (width > height)
        gluOrtho2D(0.0, 30.0 * width / height, 0.0, 30.0);
    else
        gluOrtho2D(0.0, 30.0, 0.0, 30.0 * height / width);
    glMatrixMode(GL_MODELVIEW);
}

static void keyboard(unsigned char key, int x, int y)
{
    (void)x;
    (void)y;
    if (key == 27)
        exit(0);
}

/* Says whose window it is, as the toolkits do, so that a probe can tell many
 * copies apart. */
static void setPid(void)
{
    Display *display = glXGetCurrentDisplay();
    const long pid = (long)getpid();
    XChangeProperty(display, glXGetCurrentDrawable(), XInternAtom(display, "_NET_WM_PID", False),
                    XA_CARDINAL, 32, PropModeReplace, (const unsigned char *)&pid, 1);
}

int main(int argc, char **argv)
{
    /* Before glutInit, so that a -geometry argument overrides it. */
    glutInitWindowSize(350, 350);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutCreateWindow("Ombrelin (freeglut)");
    setPid();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutMainLoop();
    return 0;
}
