// The client's own class LBeamChart, as far as the terminal's scripts use it.
package SJT;

public class LBeamChart extends javax.swing.JPanel {
    public LBeamChart() {}
    public LBeamChart(Object[] beams) {}
}
