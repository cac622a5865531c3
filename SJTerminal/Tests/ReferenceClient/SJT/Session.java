// The client's session object as the terminal's scripts see it: the look-up table of client ids,
// the control fields, and the listener of every event a script registers it for. Each session of
// the client has its own, with its own interpreter for its variables; the program (Main) is the
// client's one.
package SJT;

import bsh.Interpreter;
import java.awt.event.*;
import java.beans.PropertyChangeEvent;
import java.beans.PropertyChangeListener;
import java.util.HashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.swing.event.*;

public class Session implements ActionListener, ChangeListener, ItemListener, ContainerListener,
        ComponentListener, FocusListener, KeyListener, MouseListener, MouseMotionListener,
        MouseWheelListener, MenuListener, PopupMenuListener, ListSelectionListener,
        TreeSelectionListener, PropertyChangeListener, WindowListener, WindowFocusListener,
        WindowStateListener, InternalFrameListener {
    public Ctrl Ctrl = new Ctrl();
    public final LDesktopPane Pane = new LDesktopPane();
    public final Program.Terminal SJTerm;
    private final Program program;
    private final Map<Integer, Object> lut = new HashMap<>();
    // The objects the server dropped, by the ids they had: the client still has them.
    private final Map<Integer, Object> dropped = new HashMap<>();
    private final Interpreter interpreter;

    public Session(Interpreter interpreter, Program program) {
        this.interpreter = interpreter;
        this.program = program;
        SJTerm = program.SJTerm;
    }

    // The session's pane, in the client's main window.
    public void Place(javax.swing.JComponent pane) {
        program.Place(pane);
    }

    public Object Find(int id) {
        if (id == 0)
            return Pane;
        if (!lut.containsKey(id))
            throw new IllegalStateException("Session.Find of an unknown id " + id);
        return lut.get(id);
    }

    public void CenterInternalFrame(javax.swing.JInternalFrame frame, java.awt.Component over) {}

    public void SetTextFieldLengthVerifier(javax.swing.JTextField field, long length,
            boolean truncate) {}

    public void Prepare(String entries) throws Exception {
        Matcher m = Pattern.compile("(\\d+)(\\$\\d+)").matcher(entries);
        while (m.find())
            lut.put(Integer.valueOf(m.group(1)), interpreter.get(m.group(2)));
    }

    public void RemoveFromLUT(String ids) {
        for (String id : ids.trim().split(" +")) {
            if (id.isEmpty())
                continue;
            Object gone = lut.remove(Integer.valueOf(id));
            if (gone != null)
                dropped.put(Integer.valueOf(id), gone);
        }
    }

    // An object the client reports again after the server dropped it.
    public Object Dropped(int id) {
        if (!dropped.containsKey(id))
            throw new IllegalStateException("Session.Dropped of an id never dropped " + id);
        return dropped.get(id);
    }

    // The id the scripted client gave an object it reported, in an answer or an event; an object
    // the real Swing does not have here (null) gets none.
    public void Report(int id, Object value) {
        if (value != null)
            lut.put(id, value);
    }

    // An event named an object that the scripted client made and the reference client has no way
    // to make.
    public Object Unreplayable(String cls) {
        throw new IllegalStateException("the scripted client reported a " + cls
                + " of its own, which the reference client cannot make");
    }

    // After a script ran: the cleared variables and the removed ids.
    public void AfterScript() throws Exception {
        for (String name : Ctrl.ClearVars.trim().split(" +"))
            if (!name.isEmpty())
                interpreter.set(name, null);
        RemoveFromLUT(Ctrl.RemoveLUT);
        Ctrl = new Ctrl();
    }

    public void actionPerformed(ActionEvent e) {}
    public void stateChanged(ChangeEvent e) {}
    public void itemStateChanged(ItemEvent e) {}
    public void componentAdded(ContainerEvent e) {}
    public void componentRemoved(ContainerEvent e) {}
    public void componentResized(ComponentEvent e) {}
    public void componentMoved(ComponentEvent e) {}
    public void componentShown(ComponentEvent e) {}
    public void componentHidden(ComponentEvent e) {}
    public void focusGained(FocusEvent e) {}
    public void focusLost(FocusEvent e) {}
    public void keyTyped(KeyEvent e) {}
    public void keyPressed(KeyEvent e) {}
    public void keyReleased(KeyEvent e) {}
    public void mouseClicked(MouseEvent e) {}
    public void mousePressed(MouseEvent e) {}
    public void mouseReleased(MouseEvent e) {}
    public void mouseEntered(MouseEvent e) {}
    public void mouseExited(MouseEvent e) {}
    public void mouseDragged(MouseEvent e) {}
    public void mouseMoved(MouseEvent e) {}
    public void mouseWheelMoved(MouseWheelEvent e) {}
    public void menuSelected(MenuEvent e) {}
    public void menuDeselected(MenuEvent e) {}
    public void menuCanceled(MenuEvent e) {}
    public void popupMenuWillBecomeVisible(PopupMenuEvent e) {}
    public void popupMenuWillBecomeInvisible(PopupMenuEvent e) {}
    public void popupMenuCanceled(PopupMenuEvent e) {}
    public void valueChanged(ListSelectionEvent e) {}
    public void valueChanged(TreeSelectionEvent e) {}
    public void propertyChange(PropertyChangeEvent e) {}
    public void windowOpened(WindowEvent e) {}
    public void windowClosing(WindowEvent e) {}
    public void windowClosed(WindowEvent e) {}
    public void windowIconified(WindowEvent e) {}
    public void windowDeiconified(WindowEvent e) {}
    public void windowActivated(WindowEvent e) {}
    public void windowDeactivated(WindowEvent e) {}
    public void windowGainedFocus(WindowEvent e) {}
    public void windowLostFocus(WindowEvent e) {}
    public void windowStateChanged(WindowEvent e) {}
    public void internalFrameOpened(InternalFrameEvent e) {}
    public void internalFrameClosing(InternalFrameEvent e) {}
    public void internalFrameClosed(InternalFrameEvent e) {}
    public void internalFrameIconified(InternalFrameEvent e) {}
    public void internalFrameDeiconified(InternalFrameEvent e) {}
    public void internalFrameActivated(InternalFrameEvent e) {}
    public void internalFrameDeactivated(InternalFrameEvent e) {}
}
