// The client's session object as the terminal's scripts see it: the look-up table of client ids,
// the control fields, and the listener of every event a script registers it for. The scripts also
// name it Main, the client's program: its main window, the page shown when the service stops, the
// read time-out of its requests, the sessions it opens and the requests it posts on its own.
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
    // The first id the client gives an object it reports on its own.
    public static final int FIRST_CLIENT_ID = 0x7FFF0000;

    public Ctrl Ctrl = new Ctrl();
    public final LDesktopPane Pane = new LDesktopPane();
    // The client's terminal with its main window.
    public final Terminal SJTerm = new Terminal();

    public static class Terminal {
        public final javax.swing.JPanel Main = new javax.swing.JPanel();
    }
    // The client's main window, whose content pane holds the sessions' panes in layers.
    public final javax.swing.JFrame Main = new javax.swing.JFrame();
    public java.awt.Component ShutdownPage;
    public int ReadTimeout;
    private final Map<Integer, Object> lut = new HashMap<>();
    private final Interpreter interpreter;
    private int nextClientId = FIRST_CLIENT_ID;

    public Session(Interpreter interpreter) {
        this.interpreter = interpreter;
        Main.setContentPane(new javax.swing.JLayeredPane());
    }

    // The program's operations: a new session of the client, a page in the browser, and the
    // requests it sends on its own (the next connect, an invoke or update request of a session,
    // the report of a crashed one).
    public void CreateSession(java.awt.Container parent, int session) {}
    public void ShowDocument(java.net.URL url, String target) {}
    public void StartReq() {}
    public void PostInvokeReq(int session) {}
    public void PostInvokeRequest(int session) {}
    public void PostUpdateReq(int session) {}
    public void PostSessionCrash(int session) {}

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
        for (String id : ids.trim().split(" +"))
            if (!id.isEmpty())
                lut.remove(Integer.valueOf(id));
    }

    // After a script ran: the ids the client gives the objects it reports, the cleared variables
    // and the removed ids.
    public void AfterScript() throws Exception {
        for (String entry : Ctrl.SyncVars.trim().split(" +")) {
            if (!entry.endsWith(":java.lang.Object"))
                continue;
            Object value = interpreter.get(entry.substring(0, entry.indexOf(':')));
            if (value != null && value != Pane && !lut.containsValue(value))
                lut.put(nextClientId++, value);
        }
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
