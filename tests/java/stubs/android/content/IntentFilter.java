package android.content;

import java.util.ArrayList;
import java.util.List;

/** Stand-in for the platform's intent filter: its actions. */
public class IntentFilter {
    private final List<String> actions = new ArrayList<>();

    public void addAction(String action) { actions.add(action); }

    public int countActions() { return actions.size(); }

    public String getAction(int index) { return actions.get(index); }
}
