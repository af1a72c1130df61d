/* The Ombrelin scene written with freeglut, for comparison. */
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <stdlib.h>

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

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(350, 350);
    glutCreateWindow("Ombrelin (freeglut)");
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel(GL_SMOOTH);
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutMainLoop();
    return 0;
}
